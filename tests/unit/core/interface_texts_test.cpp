// Values put into the interface texts' patterns.
#include <gtest/gtest.h>

#include <string>

#include "shell/interface_texts.hpp"

namespace {

struct Case {
    const char* pattern;
    const char* expected;
};

// Replacement is a single pass over the pattern: {name} puts in "{total}.pdf", and the {total}
// inside it is not filled in again. Unknown names and unclosed braces stay as written.
TEST(FillText, PutsEachValueWhereItsNameIsMarked) {
    const Case cases[] = {
        {"{received} of {total}", "1,0 MB of 5,0 MB"},
        {"{total}/{received}", "5,0 MB/1,0 MB"},
        {"{name}{name}", "{total}.pdf{total}.pdf"},  // a value's braces are never read as a mark
        {"Failed: {name}", "Failed: {total}.pdf"},
        {"{unknown} {received}", "{unknown} 1,0 MB"},
        {"{{received}}", "{1,0 MB}"},
        {"open {received", "open {received"},
        {"} {received} {", "} 1,0 MB {"},
        {"no marks", "no marks"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The same three values serve all rows, including those whose pattern uses none of them.
        EXPECT_EQ(shell::fill_text(c.pattern, {{"received", "1,0 MB"}, {"total", "5,0 MB"}, {"name", "{total}.pdf"}}),
                  c.expected)
            << c.pattern;
    }
}

TEST(FillText, WithoutValuesLeavesThePatternAsItIs) {
    EXPECT_EQ(shell::fill_text("{count} results", {}), "{count} results");
}

}  // namespace
