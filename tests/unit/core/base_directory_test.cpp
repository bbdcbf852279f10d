// The XDG base-directory rule for the per-user folders.
#include <gtest/gtest.h>

#include "shell/base_directory.hpp"

namespace {

// A null value stands for an unset variable and a null home for a missing one; an expected nullopt
// means that no folder can be given.
struct Row {
    const char* name;
    const char* value;
    const char* home;
    std::optional<std::filesystem::path> expected;
};

// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BaseDirectory : public testing::TestWithParam<Row> {};

TEST_P(BaseDirectory, TakesOnlyAnAbsoluteValueElseTheFolderInHome) {
    EXPECT_EQ(shell::base_directory(GetParam().value, GetParam().home, ".local/share"), GetParam().expected);
}

// The home must be absolute too: "ana" yields nothing, not "ana/.local/share". An absolute value
// needs no home at all. The names serve directly as test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Rows, BaseDirectory,
    testing::Values(Row{"Absolute", "/srv/dados", "/home/ana", "/srv/dados"},
                    Row{"Unset", nullptr, "/home/ana", "/home/ana/.local/share"},
                    Row{"Empty", "", "/home/ana", "/home/ana/.local/share"},
                    Row{"Relative", "dados", "/home/ana", "/home/ana/.local/share"},
                    Row{"DotRelative", "./dados", "/home/ana", "/home/ana/.local/share"},
                    Row{"TildeIsNotExpanded", "~/dados", "/home/ana", "/home/ana/.local/share"},
                    Row{"RelativeWithoutAHome", "dados", nullptr, std::nullopt},
                    Row{"RelativeHome", nullptr, "ana", std::nullopt},
                    Row{"AbsoluteWithoutAHome", "/srv/dados", nullptr, "/srv/dados"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
