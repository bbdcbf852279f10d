/*
 * Pins the JSON text form of the saved window records from both directions. The write tests
 * compare output with exact text or read it back through parse_cache, so writer and reader must
 * agree. The accept rows are different spellings that must all give the same one-record cache. The
 * reject rows are mostly made by record_with, which spoils one spot in a valid two-record text,
 * and one bad record must fail the whole parse.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "record_printer.hpp"

#include "window_state/record_json.hpp"

namespace window_state {
namespace {

// The six integers all differ, so a reader or writer that mixes up two of them gives a visible
// mismatch. The accept rows spell out these same values, so a change here must be made there too.
const Record principal{1400, 900, 100, 80, -8, -31, true, true, false, false};

TEST(WriteCache, WritesTheExactLayout) {
    // The labels are given out of order, yet "another" must come out first. Its x and y are the
    // two ends of the signed 32-bit range, and its four flags are the opposite of those in
    // principal.
    const Cache cache{{"principal", principal}, {"another", {0, 0, -2147483648, 2147483647, 0, 0, false, false, true, true}}};
    const std::string expected =
        "{\n"
        "  \"another\": {\n"
        "    \"width\": 0,\n"
        "    \"height\": 0,\n"
        "    \"x\": -2147483648,\n"
        "    \"y\": 2147483647,\n"
        "    \"prev_x\": 0,\n"
        "    \"prev_y\": 0,\n"
        "    \"maximized\": false,\n"
        "    \"visible\": false,\n"
        "    \"decorated\": true,\n"
        "    \"fullscreen\": true\n"
        "  },\n"
        "  \"principal\": {\n"
        "    \"width\": 1400,\n"
        "    \"height\": 900,\n"
        "    \"x\": 100,\n"
        "    \"y\": 80,\n"
        "    \"prev_x\": -8,\n"
        "    \"prev_y\": -31,\n"
        "    \"maximized\": true,\n"
        "    \"visible\": true,\n"
        "    \"decorated\": false,\n"
        "    \"fullscreen\": false\n"
        "  }\n"
        "}";
    EXPECT_EQ(write_cache(cache), expected);
}

TEST(WriteCache, WritesLabelsAsJsonStrings) {
    const Cache cache{{"janela \"citação\"\n", Record{}}};
    auto text = write_cache(cache);
    ASSERT_TRUE(text.has_value());
    // In the raw string, \" and \n are two characters each, so this looks for the escaped form,
    // while the accented letters must appear unescaped.
    EXPECT_NE(text->find(R"("janela \"citação\"\n": {)"), std::string::npos) << *text;
    EXPECT_EQ(parse_cache(*text), cache);
}

TEST(WriteCache, RefusesALabelThatIsNotUtf8) {
    // The byte 0xff cannot occur in UTF-8, so the write must return an error and not text.
    EXPECT_FALSE(write_cache({{"\xff\xfe", Record{}}}).has_value());
}

TEST(WriteCache, AnEmptyCacheIsAnEmptyObject) {
    EXPECT_EQ(write_cache({}), "{}");
    EXPECT_EQ(parse_cache("{}"), Cache{});
}

TEST(ParseCache, ReadsBackWhatWasWritten) {
    // 4294967295 is the largest unsigned 32-bit width; one more is a reject row below.
    const Cache cache{{"principal", principal}, {"b", {4294967295u, 1, -1, -2, -3, -4, false, true, true, false}}};
    auto text = write_cache(cache);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(parse_cache(*text), cache);
}

struct AcceptedCase {
    const char* name;
    const char* text;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
    // contents.
    friend void PrintTo(const AcceptedCase& row, std::ostream* out) { *out << row.name; }
};

class ParseAccepts : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(ParseAccepts, ReadsTheRecord) {
    const auto cache = parse_cache(GetParam().text);
    ASSERT_TRUE(cache.has_value()) << cache.error().message;
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*cache, (Cache{{"principal", principal}}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseAccepts,
    ::testing::Values(
        AcceptedCase{"compact",
                     R"({"principal":{"width":1400,"height":900,"x":100,"y":80,"prev_x":-8,"prev_y":-31,)"
                     R"("maximized":true,"visible":true,"decorated":false,"fullscreen":false}})"},
        AcceptedCase{"members_in_any_order",
                     R"({"principal":{"fullscreen":false,"decorated":false,"prev_y":-31,"visible":true,)"
                     R"("y":80,"maximized":true,"height":900,"prev_x":-8,"x":100,"width":1400}})"},
        AcceptedCase{"extra_members_ignored",
                     R"({"principal":{"width":1400,"height":900,"x":100,"y":80,"prev_x":-8,"prev_y":-31,)"
                     R"("maximized":true,"visible":true,"decorated":false,"fullscreen":false,"monitor":"HDMI-1"}})"},
        AcceptedCase{"white_space_around",
                     " \n\t{\"principal\":{\"width\":1400,\"height\":900,\"x\":100,\"y\":80,\"prev_x\":-8,"
                     "\"prev_y\":-31,\"maximized\":true,\"visible\":true,\"decorated\":false,"
                     "\"fullscreen\":false}}\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectedCase {
    const char* name;
    // Owns its text, because record_with returns a temporary string that a pointer would outlive.
    std::string text;
    friend void PrintTo(const RejectedCase& row, std::ostream* out) { *out << row.name; }
};

class ParseRejects : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(ParseRejects, TheWholeFile) {
    // Any error passes, so a row must be wrong in just the way its name says.
    EXPECT_FALSE(parse_cache(GetParam().text).has_value());
}

// A valid record with one member's text swapped for another.
std::string record_with(const std::string& member, const std::string& replacement) {
    std::string text =
        R"({"good":{"width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false},)"
        R"("principal":{"width":1400,"height":900,"x":100,"y":80,"prev_x":-8,"prev_y":-31,"maximized":true,"visible":true,"decorated":false,"fullscreen":false}})";
    // The search runs from the end, so the edit lands in "principal" and "good" stays valid. A
    // member that isn't found makes replace throw std::out_of_range.
    const auto at = text.rfind(member);
    return text.replace(at, member.size(), replacement);
}

// The missing-member rows take one comma along, so the text stays valid JSON. 100.0 and 1e2 equal
// 100 but must still fail, as integers have to be written plainly. The range rows sit one past
// each limit, such as 2147483648 for x, and 18446744073709551616 is too big even for an unsigned
// 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseRejects,
    ::testing::Values(
        RejectedCase{"empty_text", ""},
        RejectedCase{"invalid_json", "{\"principal\": {"},
        RejectedCase{"truncated", record_with("\"fullscreen\":false}}", "\"fullscreen\":fal")},
        RejectedCase{"trailing_text", record_with("}}", "}} x")},
        RejectedCase{"a_second_object", record_with("}}", "}}{}")},
        RejectedCase{"not_an_object", "[]"},
        RejectedCase{"null", "null"},
        RejectedCase{"record_not_an_object", R"({"principal":[1400,900]})"},
        RejectedCase{"missing_prev_y", record_with(",\"prev_y\":-31", "")},
        RejectedCase{"missing_width", record_with("\"width\":1400,", "")},
        RejectedCase{"width_as_text", record_with("\"width\":1400", "\"width\":\"1400\"")},
        RejectedCase{"maximized_as_number", record_with("\"maximized\":true", "\"maximized\":1")},
        RejectedCase{"visible_null", record_with("\"visible\":true", "\"visible\":null")},
        RejectedCase{"x_with_a_fraction", record_with("\"x\":100", "\"x\":100.5")},
        RejectedCase{"x_as_a_float", record_with("\"x\":100", "\"x\":100.0")},
        RejectedCase{"x_with_an_exponent", record_with("\"x\":100", "\"x\":1e2")},
        RejectedCase{"negative_width", record_with("\"width\":1400", "\"width\":-1")},
        RejectedCase{"width_above_32_bits", record_with("\"width\":1400", "\"width\":4294967296")},
        RejectedCase{"x_above_32_bits", record_with("\"x\":100", "\"x\":2147483648")},
        RejectedCase{"x_below_32_bits", record_with("\"x\":100", "\"x\":-2147483649")},
        RejectedCase{"x_beyond_64_bits", record_with("\"x\":100", "\"x\":18446744073709551616")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_state
