// How the UI process and the navigation guard in the web processes mark a
// refused load, and which requests the guard judges.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "shell/url.hpp"
#include "web_extension/web_extension_protocol.hpp"

namespace {

TEST(RefusedNavigation, CarriesTheTargetWhole) {
    const std::string target = "https://news.example/a?b=1#c";
    const std::string refused = shell::gtk::refused_navigation_uri(target);
    EXPECT_EQ(shell::gtk::refused_navigation_target(refused), target);
    // The rewritten address parses with a scheme no rule of a program allows.
    auto url = shell::Url::parse(refused);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), shell::gtk::refused_navigation_scheme);
    for (const char* other : {"https://news.example/", "shell-refused", "shell-refusedx:a", "xshell-refused:a"})
        EXPECT_FALSE(shell::gtk::refused_navigation_target(other)) << other;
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
    EXPECT_EQ(shell::gtk::is_top_level_document(c.destination, c.requested, c.redirected_from, c.page), c.top) << c.name;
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
