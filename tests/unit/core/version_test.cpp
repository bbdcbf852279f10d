/*
 * Runs version texts through Version::parse and checks that it accepts or rejects each one, and
 * for accepted texts the three numbers, the pre-release and the build part.
 */
#include <gtest/gtest.h>

#include "shell/context.hpp"

namespace {

struct VersionCase {
    const char* text;
    bool valid;
    std::uint32_t major, minor, patch;
    const char* pre;
    const char* build;
};

class VersionParse : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionParse, MatchesSemanticVersionRules) {
    const auto& c = GetParam();
    auto v = shell::Version::parse(c.text);
    // ASSERT ends the test on a mismatch, so v is not read below when it is empty.
    ASSERT_EQ(v.has_value(), c.valid) << c.text;
    // The zeros and empty texts in the rejected rows are fillers and are not compared.
    if (!c.valid) return;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build, c.build);
}

// Rejected are a leading zero, an empty identifier after "-" or between dots, and 99999999999,
// which exceeds the 32-bit maximum of 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionParse,
    testing::Values(VersionCase{"1.0.1", true, 1, 0, 1, "", ""},
                    VersionCase{"10.20.30", true, 10, 20, 30, "", ""},
                    VersionCase{"2.0.0-rc.1+build.5", true, 2, 0, 0, "rc.1", "build.5"},
                    VersionCase{"1.0", false, 0, 0, 0, "", ""},
                    VersionCase{"01.0.1", false, 0, 0, 0, "", ""},
                    VersionCase{"1.0.1-", false, 0, 0, 0, "", ""},
                    VersionCase{"1.0.1+a..b", false, 0, 0, 0, "", ""},
                    VersionCase{"1.0.x", false, 0, 0, 0, "", ""},
                    VersionCase{"99999999999.0.0", false, 0, 0, 0, "", ""},
                    VersionCase{"", false, 0, 0, 0, "", ""}));

}  // namespace
