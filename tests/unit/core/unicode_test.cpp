/*
 * Checks the conversions between UTF-8 and UTF-16 and the repair of ill-formed text. Each table
 * pairs an input with its exact result, and U+FFFD marks the places where something was replaced.
 * The UTF-8 and UTF-16 tables each serve two tests, so a new row must hold for the conversion as
 * well as for the validity checks. The last table looks at decode_utf8 alone, one sequence at a
 * time.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "shell/unicode.hpp"

using namespace std::string_literals;

namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct Utf8Row {
    std::string input;
    std::string expected;
};

// Going through unsigned char keeps the byte 0x80 as "80"; a negative char would print as
// "ffffff80".
void PrintTo(const Utf8Row& row, std::ostream* out) {
    for (unsigned char byte : row.input) *out << std::hex << int(byte) << ' ';
}

class MakeValidUtf8 : public testing::TestWithParam<Utf8Row> {};

TEST_P(MakeValidUtf8, ReplacesEachMaximalIllFormedSubpart) {
    EXPECT_EQ(shell::make_valid_utf8(GetParam().input), GetParam().expected);
}

// One replacement covers the longest start of a sequence that could still have become valid. In
// the standard's row F1 80 80 gives one, E1 80 one and C2 one before "b", while the two
// continuation bytes 80 BF before "d" give one each. Literals are split after an escape such as
// \xA7 because a following "a" would be read as another hex digit. The s suffix keeps the zero
// bytes, where a plain literal would end.
INSTANTIATE_TEST_SUITE_P(
    Rows, MakeValidUtf8,
    testing::Values(
        Utf8Row{"", ""}, Utf8Row{"/home/ana/obra", "/home/ana/obra"},
        Utf8Row{"cal\xC3\xA7" "ada \xE2\x82\xAC \xF0\x9F\x98\x80", "cal\xC3\xA7" "ada \xE2\x82\xAC \xF0\x9F\x98\x80"},
        Utf8Row{"a\0b"s, "a\0b"s},                              // zero bytes are text
        Utf8Row{"\xED\x9F\xBF", "\xED\x9F\xBF"},                // U+D7FF, last before surrogates
        Utf8Row{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},        // U+10FFFF
        Utf8Row{"\xEF\xBF\xBD", fffd},                          // U+FFFD itself stays one
        Utf8Row{"\x80", fffd},                                  // lone continuation
        Utf8Row{"\xC0\x80", fffd + fffd},                       // overlong zero
        Utf8Row{"\xE0\x80\x80", fffd + fffd + fffd},            // overlong, three bytes
        Utf8Row{"\xED\xA0\x80", fffd + fffd + fffd},            // encoded surrogate
        Utf8Row{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        Utf8Row{"\xF5", fffd}, Utf8Row{"\xFF", fffd},
        Utf8Row{"a\xE2\x82", "a" + fffd},                       // truncated at the end
        Utf8Row{"\xE2\x82" "A", fffd + "A"},                    // broken by an ASCII byte
        Utf8Row{"\xF0\x9F\x98", fffd},
        Utf8Row{"\xC3\0x"s, fffd + "\0x"s},                     // a zero byte ends a sequence
        // The example table of the Unicode standard (U+FFFD substitution).
        Utf8Row{"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"}));

// Covers all 65536 pairs of bytes. Repaired text must itself be well-formed, so a second pass may
// change nothing.
TEST(MakeValidUtf8Property, IsIdempotentOnEveryTwoByteInput) {
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string input{char(first), char(second)};
            const auto once = shell::make_valid_utf8(input);
            // ASSERT stops at the first bad pair instead of reporting thousands.
            ASSERT_EQ(shell::make_valid_utf8(once), once) << first << " " << second;
        }
    }
}

struct Utf16Row {
    std::u16string input;
    std::string expected;
};

void PrintTo(const Utf16Row& row, std::ostream* out) {
    for (char16_t unit : row.input) *out << std::hex << int(unit) << ' ';
}

class Utf16ToUtf8 : public testing::TestWithParam<Utf16Row> {};

TEST_P(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(shell::utf16_to_utf8(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Utf16ToUtf8,
    testing::Values(
        Utf16Row{u"", ""}, Utf16Row{u"C:\\Obras", "C:\\Obras"},
        Utf16Row{u"a\u00E7\u20AC\uFFFF", "a\xC3\xA7\xE2\x82\xAC\xEF\xBF\xBF"},
        Utf16Row{u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},              // a pair
        Utf16Row{u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},              // U+10FFFF
        Utf16Row{u"x\xD83D", "x" + fffd},                           // high at the end
        Utf16Row{u"\xD83Dy", fffd + "y"},                           // high before a non-low
        Utf16Row{u"\xDE00", fffd},                                  // lone low
        Utf16Row{u"\xDE00\xD83D", fffd + fffd},                     // reversed pair
        Utf16Row{u"\xD83D\xD83D\xDE00", fffd + "\xF0\x9F\x98\x80"}, // high, then a pair
        Utf16Row{std::u16string(u"a\0b", 3), "a\0b"s}));

// Every well-formed text comes back from UTF-16 as it was, and every
// ill-formed subpart that make_valid_utf8 replaces becomes one U+FFFD there too.
TEST_P(MakeValidUtf8, RoundTripsThroughUtf16AsRepaired) {
    // This test belongs to the MakeValidUtf8 suite and runs with each of its rows, although it
    // stands after the instantiation.
    const std::u16string utf16 = shell::utf8_to_utf16(GetParam().input);
    EXPECT_TRUE(shell::is_valid_utf16(utf16));
    EXPECT_EQ(shell::utf16_to_utf8(utf16), GetParam().expected);
    // Input is valid exactly when the repair leaves it unchanged.
    EXPECT_EQ(shell::is_valid_utf8(GetParam().input), GetParam().input == GetParam().expected);
}

TEST_P(Utf16ToUtf8, TellsUnpairedSurrogates) {
    // This relies on no row holding U+FFFD in its input: such a row would be valid UTF-16 and
    // still have the character in its expected text.
    EXPECT_EQ(shell::is_valid_utf16(GetParam().input), GetParam().expected.find(fffd) == std::string::npos);
}

// The length counts the bytes the first sequence takes up, also when it is ill-formed and has no
// code point, so that a caller can step past it.
struct DecodeRow {
    std::string input;
    std::size_t length;
    std::optional<char32_t> code_point;
};

void PrintTo(const DecodeRow& row, std::ostream* out) {
    for (unsigned char byte : row.input) *out << std::hex << int(byte) << ' ';
}

class DecodeUtf8 : public testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeUtf8, GivesTheFirstCharacterOrTheIllFormedSubpart) {
    const auto sequence = shell::decode_utf8(GetParam().input);
    EXPECT_EQ(sequence.length, GetParam().length);
    EXPECT_EQ(sequence.code_point, GetParam().code_point);
}

// F0 9F 98 followed by "A" has length 3: the "A" is not swallowed and can be decoded next. In
// "\xC3\xA7x" the length 2 likewise leaves the "x".
INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeUtf8,
    testing::Values(DecodeRow{"a", 1, U'a'}, DecodeRow{"\xC3\xA7x", 2, U'\u00E7'},
                    DecodeRow{"\xE2\x82\xAC", 3, U'\u20AC'}, DecodeRow{"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
                    DecodeRow{"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
                    DecodeRow{"\x80", 1, std::nullopt},             // lone continuation
                    DecodeRow{"\xC0\x80", 1, std::nullopt},        // overlong: the lead alone
                    DecodeRow{"\xED\xA0\x80", 1, std::nullopt},    // surrogate
                    DecodeRow{"\xE2\x82", 2, std::nullopt},        // truncated: the subpart
                    DecodeRow{"\xF0\x9F\x98" "A", 3, std::nullopt}));

}  // namespace
