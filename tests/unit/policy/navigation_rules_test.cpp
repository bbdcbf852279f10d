#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "shell/navigation_rules.hpp"

namespace {

using Match = shell::NavigationRules::HostMatch;

shell::NavigationRules sample() {
    shell::NavigationRules rules;
    rules.allow("app")
        .allow("http", Match::exact, "local.test")
        .allow("https", Match::exact, "www.site.test")
        .allow("https", Match::domain, "provider.test");
    return rules;
}

struct AllowCase {
    const char* url;
    bool allowed;
};

void PrintTo(const AllowCase& c, std::ostream* out) { *out << c.url; }

class RulesAllow : public testing::TestWithParam<AllowCase> {};

TEST_P(RulesAllow, MatchSchemeThenHost) {
    const auto& c = GetParam();
    auto url = shell::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(sample().allows(*url), c.allowed) << c.url;
    // What crosses to the web process decides the same.
    auto crossed = shell::NavigationRules::parse(sample().serialise());
    ASSERT_TRUE(crossed);
    EXPECT_EQ(crossed->allows(*url), c.allowed) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RulesAllow,
    testing::Values(AllowCase{"app://anything/x", true}, AllowCase{"app:opaque", true},
                    AllowCase{"http://local.test:8080/", true}, AllowCase{"https://local.test/", false},
                    AllowCase{"http://a.local.test/", false}, AllowCase{"https://www.site.test/p?q#f", true},
                    AllowCase{"https://site.test/", false}, AllowCase{"https://www.site.test./", false},
                    AllowCase{"http://www.site.test/", false}, AllowCase{"https://provider.test/", true},
                    AllowCase{"https://a.b.provider.test/", true}, AllowCase{"https://evilprovider.test/", false},
                    AllowCase{"https://provider.test.evil/", false}, AllowCase{"https://user@www.site.test:8443/", true},
                    AllowCase{"mailto:a@www.site.test", false}, AllowCase{"apps://x/", false}));

TEST(NavigationRules, EmptyRulesAllowNothing) {
    EXPECT_FALSE(shell::NavigationRules{}.allows(*shell::Url::parse("about:blank")));
    auto parsed = shell::NavigationRules::parse("");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->rules().empty());
}

TEST(NavigationRules, SerialisedFormRoundTrips) {
    EXPECT_EQ(sample().serialise(),
              "app any\nhttp exact local.test\nhttps exact www.site.test\nhttps domain provider.test\n");
    EXPECT_EQ(shell::NavigationRules::parse(sample().serialise()), sample());
}

TEST(NavigationRules, MalformedTextIsRejectedWhole) {
    for (const char* text : {"https exact\n", "https domain a b\n", "https near a.test\n", "https\n",
                             "HTTPS any\n", "1https any\n", "https exact A.test\n", "https any a.test\n",
                             "app any\nhttps exact\n", "ht tp any\n", "https exact a\x01.test\n"}) {
        EXPECT_FALSE(shell::NavigationRules::parse(text)) << text;
    }
}

TEST(RefusedNavigation, CarriesTheTargetWhole) {
    const std::string target = "https://news.example/a?b=1#c";
    const std::string refused = shell::refused_navigation_uri(target);
    EXPECT_EQ(shell::refused_navigation_target(refused), target);
    // The rewritten address parses with a scheme no rule of a program allows.
    auto url = shell::Url::parse(refused);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), shell::refused_navigation_scheme);
    for (const char* other : {"https://news.example/", "shell-refused", "shell-refusedx:a", "xshell-refused:a"})
        EXPECT_FALSE(shell::refused_navigation_target(other)) << other;
}

struct TopCase {
    const char* name;
    std::optional<std::string_view> destination;
    const char* requested;
    std::optional<std::string_view> redirected_from;
    const char* page;
    bool top;
};

void PrintTo(const TopCase& c, std::ostream* out) { *out << c.name; }

class TopLevelDocument : public testing::TestWithParam<TopCase> {};

TEST_P(TopLevelDocument, IsToldByTheDestinationOrThePagesAddress) {
    const auto& c = GetParam();
    EXPECT_EQ(shell::is_top_level_document(c.destination, c.requested, c.redirected_from, c.page), c.top) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TopLevelDocument,
    testing::Values(
        TopCase{"document", "document", "https://b.test/", std::nullopt, "https://b.test/", true},
        TopCase{"document, address not yet moved", "document", "https://b.test/", std::nullopt, "https://a.test/",
                true},
        TopCase{"frame on the page's own address", "iframe", "https://a.test/", std::nullopt, "https://a.test/",
                false},
        TopCase{"fetch of the page's address", "empty", "https://a.test/", std::nullopt, "https://a.test/", false},
        TopCase{"no header, the provisional address", std::nullopt, "http://b.test/x", std::nullopt,
                "http://b.test/x", true},
        TopCase{"no header, another address", std::nullopt, "mailto:a@b.test", std::nullopt, "https://a.test/",
                false},
        TopCase{"no header, a redirect of the provisional address", std::nullopt, "http://c.test/",
                "https://b.test/r", "https://b.test/r", true},
        TopCase{"no header, a redirect of something else", std::nullopt, "http://c.test/", "https://x.test/",
                "https://b.test/r", false},
        TopCase{"no header, a top-level mailto", std::nullopt, "mailto:a@b.test", std::nullopt,
                "mailto:a@b.test", true}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
