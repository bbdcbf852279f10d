/*
 * Checks which addresses count as the program's own local pages. The table runs path_on_origin
 * against one fixed origin and compares the path it returns, without query or fragment. A last
 * test builds the origin from a configuration, whose form depends on the platform, and asks
 * is_local_page about addresses on and off it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/local_pages.hpp"

namespace {

// An empty path and nullopt differ: "" is an address on the origin that names no path, nullopt an
// address that is not on the origin.
struct OriginRow {
    const char* name;
    std::string url;
    std::optional<std::string> path;
};

void PrintTo(const OriginRow& row, std::ostream* out) { *out << row.url; }

class PathOnOrigin : public testing::TestWithParam<OriginRow> {};

TEST_P(PathOnOrigin, GivesThePathOfAddressesOnTheOriginOnly) {
    const auto path = shell::path_on_origin("korvena://localhost", GetParam().url);
    EXPECT_EQ(path ? std::optional<std::string>(*path) : std::nullopt, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PathOnOrigin,
    testing::Values(OriginRow{"page", "korvena://localhost/index.html", "/index.html"},
                    OriginRow{"bare_origin", "korvena://localhost", ""},
                    OriginRow{"root", "korvena://localhost/", "/"},
                    OriginRow{"query_and_fragment_dropped", "korvena://localhost/a/b.js?v=1#x", "/a/b.js"},
                    OriginRow{"query_on_the_bare_origin", "korvena://localhost?x", ""},
                    OriginRow{"case_of_scheme_and_host", "KORVENA://LocalHost/x", "/x"},
                    OriginRow{"longer_host", "korvena://localhost.evil.example/x", std::nullopt},
                    OriginRow{"port", "korvena://localhost:8080/x", std::nullopt},
                    OriginRow{"user_information", "korvena://localhost@evil.example/x", std::nullopt},
                    OriginRow{"other_host", "korvena://other/x", std::nullopt},
                    OriginRow{"other_scheme", "https://localhost/x", std::nullopt},
                    OriginRow{"prefix_only", "korvena://local", std::nullopt},
                    OriginRow{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalOrigin, IsTheCustomSchemeOnTheConfiguredHost) {
    shell::Config config;
    config.local_scheme = "korvena";
    config.local_host = "localhost";
#ifdef _WIN32
    // On Windows the scheme becomes the first label of an http host: "korvena" and "localhost"
    // give "korvena.localhost".
    EXPECT_EQ(shell::local_pages(config).origin, "http://korvena.localhost");
    EXPECT_TRUE(shell::is_local_page(config, "http://korvena.localhost/index.html"));
#else
    EXPECT_EQ(shell::local_pages(config).origin, "korvena://localhost");
    EXPECT_TRUE(shell::is_local_page(config, "korvena://localhost/index.html"));
#endif
    EXPECT_FALSE(shell::is_local_page(config, "https://www.korvena.tech/"));
}

}  // namespace
