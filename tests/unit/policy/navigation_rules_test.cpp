/*
 * Checks a rule set that allows a URL by its scheme and then, if the rule asks for it, by its
 * host, either exactly or with its subdomains. One sample set feeds most tests, and each URL is
 * judged twice: by the rules as built and by a copy that went through `serialise` and `parse`. The
 * remaining tests pin down the text form itself, which keeps the order of the rules and is refused
 * as a whole if one line is malformed.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/navigation_rules.hpp"

namespace {

using Match = shell::NavigationRules::HostMatch;

// Covers the three kinds of rule: a scheme with any host, an exact host, and a domain with its
// subdomains. The order of the calls is also the order of the lines in the serialised text.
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
    // The result is dereferenced below, so a URL that does not parse has to end the test here.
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
    // Empty text is a valid set without rules, unlike the malformed texts below, which give no set
    // at all.
    auto parsed = shell::NavigationRules::parse("");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->rules().empty());
}

TEST(NavigationRules, SerialisedFormRoundTrips) {
    EXPECT_EQ(sample().serialise(),
              "app any\nhttp exact local.test\nhttps exact www.site.test\nhttps domain provider.test\n");
    // A failed parse would not compare equal to a rule set, so this line also checks that parsing
    // succeeded.
    EXPECT_EQ(shell::NavigationRules::parse(sample().serialise()), sample());
}

// Among the faults are a missing or surplus word, an unknown match kind, capitals in scheme or
// host, a scheme that starts with a digit and a control character. "app any\nhttps exact\n" has a
// good first line, and that line must not survive on its own.
TEST(NavigationRules, MalformedTextIsRejectedWhole) {
    for (const char* text : {"https exact\n", "https domain a b\n", "https near a.test\n", "https\n",
                             "HTTPS any\n", "1https any\n", "https exact A.test\n", "https any a.test\n",
                             "app any\nhttps exact\n", "ht tp any\n", "https exact a\x01.test\n"}) {
        EXPECT_FALSE(shell::NavigationRules::parse(text)) << text;
    }
}

}  // namespace
