// The table built from the program's own front end, served as the window asks for it.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "configuracao.hpp"
#include "support.hpp"

namespace {

// Kept as a string because the tests both hand it to serve_local and search in it.
const std::string policy(korvena::POLITICA_CONTEUDO);

// Reads the source file at run time, so the embedded table is compared with what is on disk now.
std::string frontend_file(const std::string& name) { return test_support::read_file(std::string(FRONTEND_DIR) + "/" + name); }

// Independent of the generator: GLib's digest of the bytes that are actually served.
std::string sha256_source(const std::string& bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    // The length is signed, and a negative one would make GLib stop at the first zero byte.
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    // Goes in as the room in digest and comes back as the bytes written, 32 for SHA-256.
    gsize size = sizeof digest;
    g_checksum_get_digest(checksum, digest, &size);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, size);
    // The single quotes belong to the source expression in the policy, so they are part of the
    // compared text.
    std::string source = std::string("'sha256-") + base64 + "'";
    g_free(base64);
    return source;
}

// ASSERT cannot be used in a function that returns a value. On failure the caller gets an empty
// response, and its own comparisons then fail too.
shell::LocalResponse serve(const std::string& path) {
    auto served = shell::serve_local(korvena::tabela_de_ativos(), path, policy, shell::system_random_u64);
    EXPECT_TRUE(served.has_value()) << path;
    return served.value_or(shell::LocalResponse{});
}

// Returns capture group 1 of the single match, so the pattern needs a group. Walking through all
// matches makes a second one fail the test just as none would.
std::string only_match(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    EXPECT_EQ(found.size(), 1u) << text;
    return found.empty() ? "" : found.front();
}

TEST(ProductionTable, HoldsTheThreeFrontEndFilesByteForByte) {
    std::vector<std::string> keys;
    for (const shell::Asset& entry : korvena::tabela_de_ativos().entries()) keys.emplace_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"/icone.svg", "/index.html", "/abertura.js"}));
    for (const std::string name : {"icone.svg", "index.html", "abertura.js"}) {
        // An optional compared with a string is unequal when empty, so a missing key fails here
        // without being dereferenced.
        EXPECT_EQ(korvena::tabela_de_ativos().lookup("/" + name), frontend_file(name)) << name;
    }
}

TEST(ProductionTable, ServesTheOpeningPageUnderTheCompletedPolicy) {
    // The expected hash is taken from the served body, because the browser hashes the bytes it
    // receives.
    const std::string script = serve("/abertura.js").body;
    // The empty path and "/" stand for the opening page, and "/pos-login" is in no table, so it
    // falls back to the same page with the same policy.
    for (const std::string path : {"/index.html", "/", "", "/pos-login"}) {
        const shell::LocalResponse page = serve(path);
        EXPECT_EQ(page.key, "/index.html") << path;
        EXPECT_EQ(page.media_type, "text/html");
        ASSERT_TRUE(page.content_security_policy.has_value());

        // The nonce is random, so it is read from the page and put into the expected header. This
        // also shows that the page has exactly one such style tag.
        const std::string nonce = only_match(page.body, std::regex("<style nonce=\"([0-9]+)\">"));
        const std::string expected =
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' 'nonce-" + nonce +
            "'; script-src 'self' " + sha256_source(script) +
            "; connect-src https://www.korvena.tech https://app.korvena.tech";
        EXPECT_EQ(*page.content_security_policy, expected);
        // The common start of the placeholders must be gone, or an element would carry a nonce the
        // header does not list.
        EXPECT_EQ(page.body.find("{{shell-"), std::string::npos);
    }
}

// Within one serving the page and the header must agree; between two servings the nonce must
// change. Two random 64-bit values are equal once in 2^64.
TEST(ProductionTable, DrawsNewNoncesForEachServing) {
    const shell::LocalResponse first = serve("/index.html");
    const shell::LocalResponse second = serve("/index.html");
    const std::regex in_page("nonce=\"([0-9]+)\"");
    const std::regex in_header("'nonce-([0-9]+)'");
    const std::string first_nonce = only_match(first.body, in_page);
    EXPECT_EQ(first_nonce, only_match(*first.content_security_policy, in_header));
    EXPECT_EQ(only_match(second.body, in_page), only_match(*second.content_security_policy, in_header));
    EXPECT_NE(first_nonce, only_match(second.body, in_page));
}

// serve() passes the policy for every path, so its absence here is serve_local's choice by media
// type.
TEST(ProductionTable, ServesScriptAndIconWithTheirMediaTypesAndNoPolicy) {
    const shell::LocalResponse script = serve("/abertura.js");
    EXPECT_EQ(script.media_type, "text/javascript");
    EXPECT_FALSE(script.content_security_policy.has_value());
    const shell::LocalResponse icon = serve("/icone.svg");
    EXPECT_EQ(icon.media_type, "image/svg+xml");
    EXPECT_FALSE(icon.content_security_policy.has_value());
}

TEST(ProductionTable, AdmitsTheScriptsProbeTargetForConnections) {
    // The probe can only succeed if the policy lets the script reach the platform.
    const std::string origin = "https://" + std::string(korvena::HOST_WWW);
    const std::string script = frontend_file("abertura.js");
    EXPECT_NE(script.find("const PLATAFORMA = \"" + origin + "\";"), std::string::npos);
    // The space after the origin makes it match as a whole source and not as the start of a longer
    // host. It also means the origin must stay first in the directive with another source after
    // it.
    EXPECT_NE(policy.find("connect-src " + origin + " "), std::string::npos);
}

TEST(OpeningPage, CarriesItsTextsAndTheStyleNoncePlaceholderInOrder) {
    const std::string page = frontend_file("index.html");
    // The placeholder is expected unreplaced, since the file comes from disk and not through
    // serve_local. The escape \xA3 ends at the "o"; a letter from a to f there would be read as
    // part of it.
    const std::vector<std::string> in_order = {
        "<!doctype html>",
        "<html lang=\"pt-BR\">",
        "<meta charset=\"utf-8\">",
        "<title>KORVENA</title>",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<style nonce=\"{{shell-style-nonce}}\">",
        "<img src=\"icone.svg\" alt=\"KORVENA\">",
        "<div id=\"carregando\"><span id=\"texto\">Conectando</span> <span class=\"ponto\"></span>"
        "<span class=\"ponto\"></span><span class=\"ponto\"></span></div>",
        "<div id=\"erro\"><b>Sem conex\xC3\xA3o com a plataforma</b>",
        "<span>Confira a internet deste computador. O KORVENA tenta de novo sozinho a cada 10 segundos.</span>",
        "<button id=\"tentar\" type=\"button\">Tentar agora</button></div>",
        "<script src=\"abertura.js\"></script>",
        "</body>",
    };
    // Each search starts after the previous piece, so a piece in the wrong place is not found. The
    // text between pieces is ignored.
    std::size_t at = 0;
    for (const std::string& piece : in_order) {
        const std::size_t found = page.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
        at = found + piece.size();
    }
}

TEST(OpeningPage, FrontEndFilesStayUnderTwoKilobytes) {
    for (const std::string name : {"index.html", "abertura.js"}) {
        // The limit is exclusive: 2047 bytes pass and 2048 fail.
        EXPECT_LT(frontend_file(name).size(), 2048u) << name;
    }
}

}  // namespace

// The window paints this colour before the page does: the two must agree,
// or the first frame flashes from one dark to another.
TEST(ProductionTable, TheWindowBackgroundIsTheOpeningPageBackground) {
    // The group before "body" accepts the start of the text, a closing brace, white space or ">",
    // so a selector such as tbody is not taken for it. The capture ends at the first closing
    // brace.
    const std::string body_rule =
        only_match(frontend_file("index.html"), std::regex(R"((?:^|[}\s>])body\{([^}]*)\})"));
    const std::string colour = only_match(body_rule, std::regex(R"(background:(#[0-9a-f]{6}))"));
    // Room for "#", six digits and the final zero: 11, 13, 16 would give "#0b0d10". The digits are
    // lower case, as the pattern above requires of the page.
    char expected[8];
    std::snprintf(expected, sizeof expected, "#%02x%02x%02x", korvena::COR_FUNDO[0], korvena::COR_FUNDO[1],
                  korvena::COR_FUNDO[2]);
    EXPECT_EQ(colour, expected);
}
