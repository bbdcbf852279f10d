/*
 * Follows a request from its path to the answer: path_to_key makes a key, serve_local tries that
 * key and its fallbacks in the table, media_type_for names the type, and pages get a completed
 * policy. Tables of rows cover each step, and served bodies are compared with the fixture files on
 * disk. The nonce source either counts or fails on purpose, which keeps results predictable; only
 * the last test draws real random values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

using namespace std::string_literals;

struct KeyRow {
    std::string path;
    std::string key;
};

// Prints the path quoted, so that an empty one can still be seen in a failure message.
void PrintTo(const KeyRow& row, std::ostream* out) { *out << testing::PrintToString(row.path); }

class PathToKey : public testing::TestWithParam<KeyRow> {};

TEST_P(PathToKey, DecodesAndNormalisesThePath) { EXPECT_EQ(shell::path_to_key(GetParam().path), GetParam().key); }

// Escapes are decoded before slashes are trimmed, so "/dir%2F" gives "/dir". Only one trailing
// slash goes: "/dir//" keeps the other. A broken escape stays as text and reading resumes at the
// next character, so "/%%41" gives "/%A". The s suffix keeps the zero byte inside the last
// expected key, which a plain literal would cut off.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathToKey,
    testing::Values(KeyRow{"", "/index.html"}, KeyRow{"/", "/index.html"}, KeyRow{"//", "/index.html"},
                    KeyRow{"/abertura.js", "/abertura.js"}, KeyRow{"abertura.js", "/abertura.js"},
                    KeyRow{"//x", "/x"}, KeyRow{"/dir/", "/dir"}, KeyRow{"/dir//", "/dir/"},
                    KeyRow{"/a%20b/", "/a b"}, KeyRow{"/%41%62", "/Ab"}, KeyRow{"/dir%2F", "/dir"},
                    KeyRow{"%2Fx", "/x"}, KeyRow{"/%2541", "/%41"},  // decoded once only
                    KeyRow{"/%zz", "/%zz"}, KeyRow{"/%4", "/%4"}, KeyRow{"/%", "/%"}, KeyRow{"/%%41", "/%A"},
                    KeyRow{"/%C3%A3", "/\xC3\xA3"}, KeyRow{"/a%00b", "/a\0b"s}));

struct MediaRow {
    std::string key;
    std::string type;
};

void PrintTo(const MediaRow& row, std::ostream* out) { *out << row.key; }

class MediaType : public testing::TestWithParam<MediaRow> {};

TEST_P(MediaType, FollowsTheExtension) { EXPECT_EQ(shell::media_type_for(GetParam().key), GetParam().type); }

// Only the last extension of the last path segment counts, in any case: "/x.html.br" is not a
// page, and the dot in "/.html/x" belongs to a folder. Unknown or missing extensions give
// application/octet-stream.
INSTANTIATE_TEST_SUITE_P(
    Keys, MediaType,
    testing::Values(MediaRow{"/index.html", "text/html"}, MediaRow{"/A/PAGE.HTML", "text/html"},
                    MediaRow{"/abertura.js", "text/javascript"}, MediaRow{"/icone.svg", "image/svg+xml"},
                    MediaRow{"/s.css", "text/css"}, MediaRow{"/i.png", "image/png"},
                    MediaRow{"/favicon.ico", "image/vnd.microsoft.icon"}, MediaRow{"/d.json", "application/json"},
                    MediaRow{"/bytes.bin", "application/octet-stream"}, MediaRow{"/README", "application/octet-stream"},
                    MediaRow{"/.html/x", "application/octet-stream"}, MediaRow{"/x.html.br", "application/octet-stream"},
                    MediaRow{"", "application/octet-stream"}));

struct ServeRow {
    std::string name;
    std::string path;
    // Also names the file to compare with, once its leading slash is removed.
    std::string key;  // the asset that answers
    std::string media_type;
};

void PrintTo(const ServeRow& row, std::ostream* out) { *out << row.path; }

class Serving : public testing::TestWithParam<ServeRow> {};

TEST_P(Serving, AnswersWithTheFirstCandidateFound) {
    // No policy is passed, so pages come back unchanged and can be compared with their files like
    // other assets.
    const auto served = shell::serve_local(fixture::table(), GetParam().path, std::nullopt,
                                           test_support::counting_nonces());
    ASSERT_TRUE(served.has_value()) << served.error().describe();
    EXPECT_EQ(served->key, GetParam().key);
    EXPECT_EQ(served->media_type, GetParam().media_type);
    EXPECT_EQ(served->body, test_support::fixture_file(GetParam().key.substr(1)));
    EXPECT_FALSE(served->content_security_policy.has_value()) << "no policy is configured";
}

// The candidates are the key itself, the key with ".html", index.html in the folder of that name
// and, last, the opening page. "/docs" is no entry, so "/docs/index.html" answers. Dot segments
// are not resolved: "/docs/../abc.js" ends at the opening page although "/abc.js" exists. A
// decoded zero byte stays in the key, so "/abc.js%00" does not match "/abc.js" either.
INSTANTIATE_TEST_SUITE_P(
    Fixture, Serving,
    testing::Values(ServeRow{"Root", "/", "/index.html", "text/html"},
                    ServeRow{"BareOrigin", "", "/index.html", "text/html"},
                    ServeRow{"Script", "/abc.js", "/abc.js", "text/javascript"},
                    ServeRow{"Style", "/style.css", "/style.css", "text/css"},
                    ServeRow{"Binary", "/bytes.bin", "/bytes.bin", "application/octet-stream"},
                    ServeRow{"EmptyFile", "/empty.txt", "/empty.txt", "text/plain"},
                    ServeRow{"HtmlAdded", "/page", "/page.html", "text/html"},
                    ServeRow{"HtmlAddedAfterSlash", "/page/", "/page.html", "text/html"},
                    ServeRow{"FolderIndex", "/docs", "/docs/index.html", "text/html"},
                    ServeRow{"FolderIndexAfterSlash", "/docs/", "/docs/index.html", "text/html"},
                    ServeRow{"EscapedDot", "/style%2Ecss", "/style.css", "text/css"},
                    ServeRow{"EscapedSlash", "/docs%2Findex.html", "/docs/index.html", "text/html"},
                    ServeRow{"UnknownPath", "/pos-login", "/index.html", "text/html"},
                    ServeRow{"UnknownInFolder", "/docs/missing.js", "/index.html", "text/html"},
                    ServeRow{"DotDot", "/docs/../abc.js", "/index.html", "text/html"},
                    ServeRow{"Nul", "/abc.js%00", "/index.html", "text/html"},
                    ServeRow{"BadEscape", "/abc%zz.js", "/index.html", "text/html"},
                    ServeRow{"CaseDiffers", "/ABC.js", "/index.html", "text/html"}),
    [](const testing::TestParamInfo<ServeRow>& info) { return info.param.name; });

TEST(Serving, AnswersAHugePathWithTheOpeningPage) {
    // Over a million letters, then 3000 percent signs of which none starts a valid escape. The
    // path must still be handled like any unknown one.
    const std::string path = "/" + std::string(1 << 20, 'a') + std::string(3000, '%');
    const auto served = shell::serve_local(fixture::table(), path, std::nullopt, test_support::counting_nonces());
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, "/index.html");
}

TEST(Serving, FailsWhenNoCandidateIsInTheTable) {
    // The empty table lacks even the opening page, so the last fallback fails and the request ends
    // in an error instead of an empty answer.
    const auto served = shell::serve_local(shell::AssetTable(), "/", "default-src 'self'",
                                           test_support::counting_nonces());
    ASSERT_FALSE(served.has_value());
    EXPECT_EQ(served.error().category, shell::Error::Category::not_found);
}

TEST(Serving, CompletesThePolicyForPagesOnly) {
    const std::string policy = "default-src 'self'";
    // "/docs/" has no extension of its own. It gets a policy because the type follows the asset
    // that answers, "/docs/index.html", and not the requested path.
    for (const std::string path : {"/index.html", "/page.html", "/docs/"}) {
        const auto served = shell::serve_local(fixture::table(), path, policy, test_support::counting_nonces());
        ASSERT_TRUE(served.has_value());
        EXPECT_TRUE(served->content_security_policy.has_value()) << path;
    }
    for (const std::string path : {"/abc.js", "/style.css", "/bytes.bin"}) {
        const auto served = shell::serve_local(fixture::table(), path, policy, test_support::counting_nonces());
        ASSERT_TRUE(served.has_value());
        EXPECT_FALSE(served->content_security_policy.has_value()) << path;
        // The policy was passed here too, so an equal body shows that other types skip the
        // replacement of placeholders.
        EXPECT_EQ(served->body, test_support::fixture_file(path.substr(1))) << "only pages are rewritten";
    }
}

// Without a policy no header could list the nonces, so the page must be sent exactly as stored.
TEST(Serving, LeavesPagesAloneWhenNoPolicyIsConfigured) {
    const auto served = shell::serve_local(fixture::table(), "/page.html", std::nullopt, test_support::counting_nonces());
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->body, test_support::fixture_file("page.html"));
}

// The page must fail as a whole; sending it with unfilled placeholders would leave its elements
// without a valid nonce. This relies on the fixture's index.html holding at least one placeholder.
TEST(Serving, FailsAPageWhenNoNonceCanBeDrawn) {
    const shell::NonceSource broken = []() -> shell::Result<std::uint64_t> {
        // The code only has to be recognisable: it must come out of serve_local unchanged, while
        // describe() gives the text alone.
        return shell::fail(shell::Error::Category::platform, "no entropy", 38);
    };
    const auto page = shell::serve_local(fixture::table(), "/index.html", "default-src 'self'", broken);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().code, 38);
    EXPECT_EQ(page.error().describe(), "no entropy");

    // A page without placeholders needs no nonce.
    const auto plain = shell::serve_local(fixture::table(), "/about.html", "default-src 'self'", broken);
    // The source still fails here, so success shows that nonces are drawn per placeholder and not
    // in advance. The policy is present all the same.
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->content_security_policy.has_value());
}

// Uses the system's own source, so only success and a difference between two draws can be checked,
// not the values.
TEST(SystemRandom, DrawsDifferentValues) {
    const auto first = shell::system_random_u64();
    const auto second = shell::system_random_u64();
    ASSERT_TRUE(first.has_value()) << first.error().describe();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);  // equal once in 2^64
}

}  // namespace
