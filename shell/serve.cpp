/*
 * Answers a URL path from a table of local assets and, for HTML pages, completes the content
 * security policy that goes with them. serve_local turns the path into a key, tries a few
 * candidate names and takes the first that the table holds. For a page it then calls
 * complete_policy, which swaps the nonce placeholders in the body for fresh numbers and adds those
 * numbers and the asset's hashes to the policy. Body and header belong together, because the
 * browser runs an inline block when its nonce or hash appears in the header.
 */
#include "shell/serve.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace shell {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whitespace that separates the tokens of a policy.
bool is_policy_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// name is a view into the policy text or a literal, so that text must outlive the directive. The
// sources are owned strings because nonce sources are built on the fly.
struct Directive {
    std::string_view name;
    std::vector<std::string> sources;
};

// Splits at semicolons, then at whitespace: the first token is the name and the rest are sources.
// Empty segments, as in "a b;; c", vanish, and repeated directives are kept in order.
std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        const std::string_view text = policy.substr(start, end - start);
        // For the last segment this gives policy.size() + 1, which ends the outer loop.
        start = end + 1;

        Directive directive;
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && is_policy_space(text[i])) ++i;
            const std::size_t token_start = i;
            while (i < text.size() && !is_policy_space(text[i])) ++i;
            // No token was found, so just trailing whitespace was left.
            if (i == token_start) break;
            const std::string_view token = text.substr(token_start, i - token_start);
            if (directive.name.empty()) {
                directive.name = token;
            } else {
                directive.sources.emplace_back(token);
            }
        }
        if (!directive.name.empty()) directives.push_back(std::move(directive));
    }
    return directives;
}

std::string serialize_policy(const std::vector<Directive>& directives) {
    std::string text;
    for (const Directive& directive : directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (const std::string& source : directive.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

// Adds 'self', the nonces and the hashes to the named directive, creating it
// when the policy lacks it; leaves the policy alone when there is nothing to add.
void extend_directive(std::vector<Directive>& directives, std::string_view name,
                      const std::vector<std::uint64_t>& nonces, const std::vector<std::string_view>& hashes) {
    if (nonces.empty() && hashes.empty()) return;
    // Browsers obey the first occurrence of a directive, so that is the one to extend.
    auto it = std::ranges::find_if(directives, [&](const Directive& d) { return equals_ignoring_case(d.name, name); });
    if (it == directives.end()) {
        directives.push_back(Directive{name, {}});
        // push_back may have moved the elements, so the iterator is taken anew.
        it = directives.end() - 1;
    }
    std::vector<std::string>& sources = it->sources;
    if (std::ranges::none_of(sources, [](const std::string& s) { return equals_ignoring_case(s, "'self'"); })) {
        sources.emplace_back("'self'");
    }
    // Written in decimal, exactly as complete_policy writes the number into the page; the two
    // forms must agree.
    for (const std::uint64_t nonce : nonces) sources.push_back("'nonce-" + std::to_string(nonce) + "'");
    for (const std::string_view hash : hashes) sources.emplace_back(hash);
}

}  // namespace

// Decodes percent escapes in a single pass, drops one trailing slash and makes the key start with
// exactly one slash. "/docs/a%20b/" becomes "/docs/a b", "//x" and "x" both become "/x", and an
// empty path or one made of slashes becomes "/index.html". Since the output is not decoded again,
// "%2541" gives "%41".
std::string path_to_key(std::string_view url_path) {
    std::string decoded;
    decoded.reserve(url_path.size() + 1);
    for (std::size_t i = 0; i < url_path.size(); ++i) {
        // An escape that is not "%" and two hex digits stays as written.
        if (url_path[i] == '%' && i + 2 < url_path.size()) {
            const int high = hex_value(url_path[i + 1]);
            const int low = hex_value(url_path[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += url_path[i];
    }
    if (!decoded.empty() && decoded.back() == '/') decoded.pop_back();

    const std::size_t first = decoded.find_first_not_of('/');
    if (first == std::string::npos) return "/index.html";
    // With no leading slash, first is 0 and the call inserts one; otherwise it replaces the whole
    // run.
    decoded.replace(0, first, "/");
    return decoded;
}

std::string_view media_type_for(std::string_view key) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole key is the name.
    // Cutting the folders off first keeps a dot in "/v1.2/readme" from passing for an extension.
    const std::string_view name = key.substr(key.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string_view extension = name.substr(dot + 1);

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"json", "application/json"},
        {"txt", "text/plain"},
        {"wasm", "application/wasm"},
    }};
    for (const auto& [known, type] : types) {
        if (equals_ignoring_case(extension, known)) return type;
    }
    return "application/octet-stream";
}

bool is_page(std::string_view key) { return media_type_for(key) == "text/html"; }

// Rewrites the page and returns the matching policy. The new page is built aside and moved in at
// the end, so a failing nonce source leaves the caller's page untouched.
Result<std::string> complete_policy(std::string_view policy, std::string& page, std::span<const CspHash> hashes,
                                    const NonceSource& nonce) {
    // One pass over the page; each placeholder occurrence gets its own nonce, in page order.
    std::string completed_page;
    completed_page.reserve(page.size());
    std::vector<std::uint64_t> script_nonces;
    std::vector<std::uint64_t> style_nonces;
    std::size_t position = 0;
    std::size_t next_script = page.find(script_nonce_placeholder);
    std::size_t next_style = page.find(style_nonce_placeholder);
    while (next_script != std::string::npos || next_style != std::string::npos) {
        // npos is the largest value, so a kind with no placeholder left loses this comparison.
        const bool is_script = next_script < next_style;
        const std::size_t at = is_script ? next_script : next_style;
        const std::string_view placeholder = is_script ? script_nonce_placeholder : style_nonce_placeholder;

        // The source is needed just when a placeholder exists; a page without any can be completed
        // with an empty one.
        if (!nonce) return fail(Error::Category::state, "no nonce source");
        const Result<std::uint64_t> value = nonce();
        if (!value) return std::unexpected(value.error());
        completed_page.append(page, position, at - position);
        completed_page += std::to_string(*value);
        (is_script ? script_nonces : style_nonces).push_back(*value);
        position = at + placeholder.size();

        // A cached position the replacement has swallowed is looked for again.
        if (is_script || next_script < position) {
            next_script = page.find(script_nonce_placeholder, position);
        }
        if (!is_script || next_style < position) {
            next_style = page.find(style_nonce_placeholder, position);
        }
    }
    completed_page.append(page, position);

    // These are views of the caller's hashes, which must stay alive until the sources are copied
    // into the directives below.
    std::vector<std::string_view> script_hashes;
    std::vector<std::string_view> style_hashes;
    for (const CspHash& hash : hashes) {
        (hash.kind == CspHash::Kind::script ? script_hashes : style_hashes).push_back(hash.source);
    }

    std::vector<Directive> directives = parse_policy(policy);
    extend_directive(directives, "script-src", script_nonces, script_hashes);
    extend_directive(directives, "style-src", style_nonces, style_hashes);

    page = std::move(completed_page);
    return serialize_policy(directives);
}

// For "/docs" the candidates are "/docs", "/docs.html", "/docs/index.html" and finally
// "/index.html". The last one makes the start page answer unknown paths, so not_found is returned
// when the table lacks that page too.
Result<LocalResponse> serve_local(const AssetTable& table, std::string_view url_path,
                                  std::optional<std::string_view> policy, const NonceSource& nonce) {
    const std::string key = path_to_key(url_path);
    const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& candidate = candidates[i];
        // "/index.html" can come up twice; a corrupt body need not be decoded again.
        if (std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(i), candidate) !=
            candidates.begin() + static_cast<std::ptrdiff_t>(i)) {
            continue;
        }
        std::optional<std::string> body = table.lookup(candidate);
        if (!body) continue;

        LocalResponse response;
        response.body = std::move(*body);
        // Type, key and hashes follow the candidate that was found rather than the requested key:
        // "/docs" may be served as "/docs.html", which has an extension to go by.
        response.media_type = std::string(media_type_for(candidate));
        response.key = candidate;
        if (policy && is_page(candidate)) {
            auto header = complete_policy(*policy, response.body, table.hashes_for(candidate), nonce);
            // A page whose policy cannot be completed is not served at all, nor is a later
            // candidate tried.
            if (!header) return std::unexpected(std::move(header.error()));
            response.content_security_policy = std::move(*header);
        }
        return response;
    }
    return fail(Error::Category::not_found, "no local asset answers the path");
}

}  // namespace shell
