// asset_gen: turns front-end files into a compiled-in shell::AssetTable.
//
//   asset_gen --out FILE --namespace NS --function NAME --root DIR
//             [--global-script-hash RELPATH]... RELPATH...
//
// Each RELPATH under DIR becomes the key "/RELPATH" with one Brotli stream of
// its bytes. Every --global-script-hash file adds the script hash source of
// its exact bytes to the global list; every .html file gets a list of the
// hashes of its inline scripts. The same inputs always give the same output.

#include <brotli/encode.h>
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell_gtk/glib.hpp"

namespace {

struct Options {
    std::string out;
    std::string name_space;
    std::string function;
    std::string root;
    std::vector<std::string> global_script_hashes;
    std::vector<std::string> files;
};

struct Entry {
    std::string key;
    std::size_t size = 0;
    std::vector<std::uint8_t> brotli;
    std::optional<std::vector<std::string>> inline_script_hashes;  // pages only
};

void complain(const std::string& message) { std::fprintf(stderr, "asset_gen: %s\n", message.c_str()); }

constexpr const char* usage =
    "usage: asset_gen --out FILE --namespace NS --function NAME --root DIR "
    "[--global-script-hash RELPATH]... RELPATH...";

bool is_identifier_path(std::string_view text, bool allow_scope) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (allow_scope && c == ':') continue;
        if (!letter && !(digit && i > 0 && text[i - 1] != ':')) return false;
    }
    return text.front() != ':' && text.back() != ':';
}

std::optional<Options> parse_arguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto value_of = [&](std::string& into) {
            if (i + 1 >= argc) {
                complain(std::string(argument) + " needs a value");
                return false;
            }
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (argument == "--out") {
            ok = value_of(options.out);
        } else if (argument == "--namespace") {
            ok = value_of(options.name_space);
        } else if (argument == "--function") {
            ok = value_of(options.function);
        } else if (argument == "--root") {
            ok = value_of(options.root);
        } else if (argument == "--global-script-hash") {
            ok = value_of(options.global_script_hashes.emplace_back());
        } else if (argument.starts_with("--")) {
            complain("unknown option " + std::string(argument));
            ok = false;
        } else {
            options.files.emplace_back(argument);
        }
        if (!ok) return std::nullopt;
    }
    if (options.out.empty() || options.root.empty()) {
        complain("--out and --root are required");
        return std::nullopt;
    }
    if (!is_identifier_path(options.name_space, true) || !is_identifier_path(options.function, false)) {
        complain("--namespace and --function must be C++ names");
        return std::nullopt;
    }
    return options;
}

// "./a\\b.js" -> "/a/b.js"; nothing for paths that leave the root or name nothing.
std::optional<std::string> key_for(std::string_view relative) {
    std::string path(relative);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    while (path.starts_with("./")) path.erase(0, 2);
    if (path.empty() || path.front() == '/' || path.back() == '/') return std::nullopt;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    return "/" + path;
}

std::optional<std::string> read_input(const std::string& root, const std::string& relative) {
    shell::glib::Chars path(g_build_filename(root.c_str(), relative.c_str(), nullptr));
    gchar* contents = nullptr;
    gsize length = 0;
    GError* raw_error = nullptr;
    if (!g_file_get_contents(path.get(), &contents, &length, &raw_error)) {
        shell::glib::OwnedError error(raw_error);
        complain(std::string("cannot read input: ") + error->message);
        return std::nullopt;
    }
    shell::glib::Chars owned(contents);
    return std::string(contents, length);
}

std::optional<std::vector<std::uint8_t>> compress(const std::string& bytes) {
    // The bound is tiny for empty input; the encoder still needs a byte or two.
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size < 16) size = 16;
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data())) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// "'sha256-<base64>'": the hash source a policy admits the exact bytes by.
std::string sha256_source(std::string_view bytes) {
    shell::glib::Owner<GChecksum, g_checksum_free> checksum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize digest_size = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &digest_size);
    shell::glib::Chars base64(g_base64_encode(digest, digest_size));
    return std::string("'sha256-") + base64.get() + "'";
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of `needle` (lower case) in `text` from `from`, ignoring ASCII case.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < needle.size() && match; ++j) match = lower(text[i + j]) == needle[j];
        if (match) return i;
    }
    return std::string_view::npos;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The start tag "<name" at `at`, as a whole word.
bool starts_tag(std::string_view html, std::size_t at, std::string_view name) {
    if (at + 1 + name.size() > html.size() || html[at] != '<') return false;
    for (std::size_t j = 0; j < name.size(); ++j) {
        if (lower(html[at + 1 + j]) != name[j]) return false;
    }
    const std::size_t after = at + 1 + name.size();
    return after == html.size() || is_html_space(html[after]) || html[after] == '>' || html[after] == '/';
}

struct StartTag {
    std::size_t end = 0;  // just past '>'
    bool has_src = false;
};

// Reads the attributes of a start tag whose name ends at `from`.
StartTag read_start_tag(std::string_view html, std::size_t from) {
    StartTag tag;
    std::size_t i = from;
    while (i < html.size() && html[i] != '>') {
        if (is_html_space(html[i]) || html[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t name_start = i;
        while (i < html.size() && !is_html_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
        std::string name(html.substr(name_start, i - name_start));
        for (char& c : name) c = lower(c);
        if (name == "src") tag.has_src = true;
        while (i < html.size() && is_html_space(html[i])) ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && is_html_space(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const std::size_t close = html.find(html[i], i + 1);
                i = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                while (i < html.size() && !is_html_space(html[i]) && html[i] != '>') ++i;
            }
        }
    }
    tag.end = i < html.size() ? i + 1 : html.size();
    return tag;
}

// Hash sources of the page's inline scripts (script elements without src),
// in document order. Comments and the text of elements that cannot hold
// markup are skipped, so a "<script" inside them is not taken for one.
std::vector<std::string> inline_script_hashes(std::string_view html) {
    std::vector<std::string> hashes;
    static constexpr std::string_view text_only[] = {"style", "title", "textarea"};
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        if (html.substr(i, 4) == "<!--") {
            const std::size_t close = html.find("-->", i + 4);
            if (close == std::string_view::npos) break;
            i = close + 3;
            continue;
        }
        if (starts_tag(html, i, "script")) {
            const StartTag tag = read_start_tag(html, i + 7);
            const std::size_t close = find_ignoring_case(html, "</script", tag.end);
            const std::size_t content_end = close == std::string_view::npos ? html.size() : close;
            if (!tag.has_src) hashes.push_back(sha256_source(html.substr(tag.end, content_end - tag.end)));
            i = content_end;
            continue;
        }
        bool skipped = false;
        for (const std::string_view name : text_only) {
            if (!starts_tag(html, i, name)) continue;
            const StartTag tag = read_start_tag(html, i + 1 + name.size());
            const std::size_t close = find_ignoring_case(html, "</" + std::string(name), tag.end);
            i = close == std::string_view::npos ? html.size() : close + 1;
            skipped = true;
            break;
        }
        if (!skipped) ++i;
    }
    return hashes;
}

bool is_page(std::string_view key) {
    if (key.size() < 5) return false;
    std::string extension(key.substr(key.size() - 5));
    for (char& c : extension) c = lower(c);
    return extension == ".html";
}

// A C++ string literal; octal escapes keep following digits out of the escape.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f || c == '?') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string generate(const Options& options, const std::vector<Entry>& entries,
                     const std::vector<std::string>& global_hashes) {
    std::string code;
    code += "// Generated by asset_gen from the front-end files; do not edit.\n";
    code += "#include <cstdint>\n#include <span>\n\n#include \"shell/assets.hpp\"\n\n";
    code += "namespace " + options.name_space + " {\nnamespace {\n\n";

    for (std::size_t n = 0; n < entries.size(); ++n) {
        const Entry& entry = entries[n];
        code += "// " + literal(entry.key) + ": " + std::to_string(entry.size) + " bytes, " +
                std::to_string(entry.brotli.size()) + " compressed\n";
        code += "constexpr std::uint8_t body_" + std::to_string(n) + "[] = {";
        for (std::size_t b = 0; b < entry.brotli.size(); ++b) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x,", entry.brotli[b]);
            code += (b % 16 == 0) ? "\n    " : " ";
            code += hex;
        }
        code += "\n};\n\n";
    }

    const auto hash_rows = [](const std::vector<std::string>& sources) {
        std::string rows;
        for (const std::string& source : sources) {
            rows += "    {shell::CspHash::Kind::script, " + literal(source) + "},\n";
        }
        return rows;
    };

    if (!entries.empty()) {
        code += "constexpr shell::Asset entries[] = {\n";
        for (std::size_t n = 0; n < entries.size(); ++n) {
            code += "    {" + literal(entries[n].key) + ", body_" + std::to_string(n) + "},\n";
        }
        code += "};\n\n";
    }
    if (!global_hashes.empty()) code += "constexpr shell::CspHash global_hashes[] = {\n" + hash_rows(global_hashes) + "};\n\n";

    std::string page_rows;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        if (!entries[n].inline_script_hashes) continue;
        const std::vector<std::string>& hashes = *entries[n].inline_script_hashes;
        std::string list = "{}";
        if (!hashes.empty()) {
            list = "page_hashes_" + std::to_string(n);
            code += "constexpr shell::CspHash " + list + "[] = {\n" + hash_rows(hashes) + "};\n\n";
        }
        page_rows += "    {" + literal(entries[n].key) + ", " + list + "},\n";
    }
    if (!page_rows.empty()) code += "constexpr shell::PageHashes page_hashes[] = {\n" + page_rows + "};\n\n";

    code += "}  // namespace\n\n";
    code += "const shell::AssetTable& " + options.function + "() {\n";
    code += "    static constexpr shell::AssetTable table{";
    code += entries.empty() ? "std::span<const shell::Asset>{}" : "entries";
    code += global_hashes.empty() ? ", std::span<const shell::CspHash>{}" : ", global_hashes";
    code += page_rows.empty() ? ", std::span<const shell::PageHashes>{}" : ", page_hashes";
    code += "};\n    return table;\n}\n\n}  // namespace " + options.name_space + "\n";
    return code;
}

int run(int argc, char** argv) {
    const std::optional<Options> options = parse_arguments(argc, argv);
    if (!options) {
        complain(usage);
        return 2;
    }

    std::vector<Entry> entries;
    for (const std::string& relative : options->files) {
        std::optional<std::string> key = key_for(relative);
        if (!key) {
            complain("not a path inside the root: " + relative);
            return 1;
        }
        for (const Entry& seen : entries) {
            if (seen.key == *key) {
                complain("listed twice: " + relative);
                return 1;
            }
        }
        const std::optional<std::string> bytes = read_input(options->root, relative);
        if (!bytes) return 1;
        std::optional<std::vector<std::uint8_t>> brotli = compress(*bytes);
        if (!brotli) {
            complain("cannot compress " + relative);
            return 1;
        }
        Entry entry{*key, bytes->size(), std::move(*brotli), std::nullopt};
        if (is_page(entry.key)) entry.inline_script_hashes = inline_script_hashes(*bytes);
        entries.push_back(std::move(entry));
    }

    std::vector<std::string> global_hashes;
    for (const std::string& relative : options->global_script_hashes) {
        const std::optional<std::string> bytes = read_input(options->root, relative);
        if (!bytes) return 1;
        global_hashes.push_back(sha256_source(*bytes));
    }

    const std::string code = generate(*options, entries, global_hashes);
    // Written whole through a temporary file, so a failed run leaves no half table behind.
    GError* raw_error = nullptr;
    if (!g_file_set_contents(options->out.c_str(), code.data(), static_cast<gssize>(code.size()), &raw_error)) {
        shell::glib::OwnedError error(raw_error);
        complain(std::string("cannot write output: ") + error->message);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
