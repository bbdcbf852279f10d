#include <gtest/gtest.h>

#include <string>

#include "shell/url.hpp"

namespace {

constexpr const char* no_host = nullptr;

struct UrlCase {
    std::string text;
    bool valid;
    const char* scheme = "";
    const char* host = no_host;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class UrlParse : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, SplitsSchemeAndHost) {
    const auto& c = GetParam();
    const auto url = shell::Url::parse(c.text);
    ASSERT_EQ(url.has_value(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(url->scheme(), c.scheme);
    if (c.host == no_host) {
        EXPECT_FALSE(url->host().has_value()) << *url->host();
        EXPECT_EQ(url->host_or_empty(), "");
    } else {
        ASSERT_TRUE(url->host().has_value());
        EXPECT_EQ(*url->host(), c.host);
    }
    EXPECT_EQ(url->text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, UrlParse,
    testing::Values(UrlCase{"https://www.korvena.tech/pos-login", true, "https", "www.korvena.tech"},
                    UrlCase{"HTTPS://www.korvena.tech/", true, "https", "www.korvena.tech"},
                    UrlCase{"HtTp://korvena.localhost/", true, "http", "korvena.localhost"},
                    UrlCase{"korvena://localhost/index.html", true, "korvena", "localhost"},
                    UrlCase{"wss://socket.example/", true, "wss", "socket.example"},
                    UrlCase{"ftp://files.example/a", true, "ftp", "files.example"},
                    UrlCase{"a+b-c.d://h/", true, "a+b-c.d", "h"},
                    UrlCase{"about:blank", true, "about", no_host},
                    UrlCase{"data:text/html,<p>hello world</p>", true, "data", no_host},
                    UrlCase{"blob:https://evil.example/0f1e", true, "blob", no_host},
                    UrlCase{"mailto:ana@example.com?subject=Oi#x", true, "mailto", no_host},
                    UrlCase{"tel:+5511999999999", true, "tel", no_host},
                    UrlCase{"javascript:alert(1)", true, "javascript", no_host},
                    UrlCase{"file:///home/ana/a.pdf", true, "file", ""},
                    UrlCase{"file://server/share/a.pdf", true, "file", "server"},
                    UrlCase{"file:/home/ana/a.pdf", true, "file", ""},
                    UrlCase{"foo:///path", true, "foo", ""},
                    UrlCase{"", false},
                    UrlCase{":no-scheme", false},
                    UrlCase{"no-colon-at-all", false},
                    UrlCase{"/relative/path", false},
                    UrlCase{"1http://example.com/", false},
                    UrlCase{"-x://example.com/", false},
                    UrlCase{"ht tp://example.com/", false},
                    UrlCase{"ht_tp://example.com/", false},
                    UrlCase{"h\xC3\xA9://example.com/", false}));

INSTANTIATE_TEST_SUITE_P(
    Hosts, UrlParse,
    testing::Values(UrlCase{"https://WWW.Korvena.TECH/Path?Q=A", true, "https", "www.korvena.tech"},
                    UrlCase{"https://korvena.tech./", true, "https", "korvena.tech."},
                    UrlCase{"https://ana@app.korvena.tech:8443/x", true, "https", "app.korvena.tech"},
                    UrlCase{"https://ana:segredo@app.korvena.tech/", true, "https", "app.korvena.tech"},
                    // The last '@' ends the user information, as browsers read it.
                    UrlCase{"https://www.korvena.tech@evil.example/", true, "https", "evil.example"},
                    UrlCase{"https://a@b@evil.example/", true, "https", "evil.example"},
                    // A backslash ends the authority of a special URL.
                    UrlCase{"https://evil.example\\@www.korvena.tech/", true, "https", "evil.example"},
                    // Other schemes read it as user information.
                    UrlCase{"foo://evil.example\\@www.korvena.tech/", true, "foo", "www.korvena.tech"},
                    UrlCase{"https://127.0.0.1/", true, "https", "127.0.0.1"},
                    UrlCase{"https://xn--bcher-kva.example/", true, "https", "xn--bcher-kva.example"},
                    UrlCase{"https://h/?q=a@b#f@g", true, "https", "h"},
                    UrlCase{"https://h#frag", true, "https", "h"},
                    UrlCase{"https://h?query", true, "https", "h"},
                    UrlCase{"foo://Opaque.Host/x", true, "foo", "opaque.host"},
                    UrlCase{"foo://%41b/x", true, "foo", "%41b"},
                    UrlCase{"https://", false},
                    UrlCase{"https:///path", false},
                    UrlCase{"https://ana@/", false},
                    UrlCase{"https://:443/", false},
                    UrlCase{"http:www.korvena.tech", false},
                    UrlCase{"https:/www.korvena.tech/", false},
                    UrlCase{"ws:socket", false},
                    UrlCase{"https://a b/", false},
                    UrlCase{"https://a%41.example/", false},
                    UrlCase{"https://a<b/", false},
                    UrlCase{"https://a|b/", false},
                    UrlCase{"https://b\xC3\xBC" "cher.example/", false},
                    UrlCase{"foo://user@:1/", false},
                    UrlCase{"file://ana@server/a", false},
                    UrlCase{"file://server:21/a", false}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, UrlParse,
    testing::Values(UrlCase{"http://[::1]/", true, "http", "[::1]"},
                    UrlCase{"http://[::1]:8080/", true, "http", "[::1]"},
                    UrlCase{"https://[2001:DB8::A]/", true, "https", "[2001:db8::a]"},
                    UrlCase{"https://[1:2:3:4:5:6:7:8]/", true, "https", "[1:2:3:4:5:6:7:8]"},
                    UrlCase{"https://[::ffff:192.168.0.1]/", true, "https", "[::ffff:192.168.0.1]"},
                    UrlCase{"https://[1:2:3:4:5:6:7::]/", true, "https", "[1:2:3:4:5:6:7::]"},
                    UrlCase{"https://[::1/", false},
                    UrlCase{"https://::1]/", false},
                    UrlCase{"https://[::1]x/", false},
                    UrlCase{"https://[::1]]/", false},
                    UrlCase{"https://[]/", false},
                    UrlCase{"https://[:1]/", false},
                    UrlCase{"https://[1:2:3:4:5:6:7:8:9]/", false},
                    UrlCase{"https://[1::2::3]/", false},
                    UrlCase{"https://[12345::]/", false},
                    UrlCase{"https://[::g]/", false},
                    UrlCase{"https://[1:]/", false},
                    UrlCase{"https://[::1.2.3]/", false},
                    UrlCase{"https://[::1.2.3.256]/", false},
                    UrlCase{"https://[::1.2.03.4]/", false},
                    UrlCase{"https://[1:2:3:4:5:6:7:1.2.3.4]/", false},
                    UrlCase{"https://[www.korvena.tech]/", false}));

INSTANTIATE_TEST_SUITE_P(
    Ports, UrlParse,
    testing::Values(UrlCase{"https://h:443/", true, "https", "h"},
                    UrlCase{"https://h:0/", true, "https", "h"},
                    UrlCase{"https://h:65535/", true, "https", "h"},
                    UrlCase{"https://h:/", true, "https", "h"},
                    UrlCase{"https://h:00080/", true, "https", "h"},
                    UrlCase{"https://h:65536/", false},
                    UrlCase{"https://h:99999999999999999999/", false},
                    UrlCase{"https://h:8a/", false},
                    UrlCase{"https://h:-1/", false},
                    UrlCase{"https://h:1:2/", false},
                    UrlCase{"https://h: 80/", false}));

INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, UrlParse,
    testing::Values(UrlCase{std::string("https://h/\0x", 12), false},
                    UrlCase{"https://www.korvena.tech\t.evil.example/", false},
                    UrlCase{"https://h/a\nb", false},
                    UrlCase{"https://h/\x7F", false},
                    UrlCase{" https://h/", false},
                    UrlCase{"java\rscript:alert(1)", false}));

}  // namespace
