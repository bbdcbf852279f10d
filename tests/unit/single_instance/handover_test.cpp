/*
 * Checks the byte layouts that carry a command line and a working folder from one process to
 * another, without opening a socket. Three tables of rows drive decode_handover, encode_handover
 * and parse_frame_header, and one plain test pins a whole frame byte by byte. Encoded payloads are
 * also decoded again, so both directions are held to one layout.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "shell/unicode.hpp"
#include "single_instance/frame.hpp"
#include "single_instance/handover.hpp"

using namespace std::string_literals;
using single_instance::Handover;

namespace {

const std::string fffd(shell::replacement_character);

struct DecodeRow {
    // Becomes the suffix of the test's name, so it must be unique in its table and use only
    // letters, digits and underscores.
    std::string name;
    std::uint64_t kind;
    std::string payload;
    // Empty when the decoder must reject the kind, which differs from a Handover whose fields are
    // empty, as in the CurrentEmpty row.
    std::optional<Handover> expected;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be shown as a
// dump of raw bytes.
void PrintTo(const DecodeRow& row, std::ostream* out) { *out << row.name; }

class DecodeHandover : public testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeHandover, Decodes) {
    EXPECT_EQ(single_instance::decode_handover(GetParam().kind, GetParam().payload),
              GetParam().expected);
}

// In kind 1543 a zero byte separates the pieces and the first piece is the folder, so
// "/d\0korvena\0\0x\0" gives /d and four arguments: korvena, empty, x, empty. Kind 1542 separates
// with bars and ends at the first zero byte, if there is one. Literals with a zero inside need the
// s suffix, or the string would stop there. OtherKindWide equals 1543 in its low 32 bits, so it
// catches a kind cut down to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeHandover,
    testing::Values(
        DecodeRow{"Current", 1543, "/home/ana\0/usr/bin/korvena\0--x"s,
                  Handover{{"/usr/bin/korvena", "--x"}, "/home/ana"}},
        DecodeRow{"CurrentEmpty", 1543, "", Handover{{}, ""}},
        DecodeRow{"CurrentEmptyDirectory", 1543, "\0korvena"s, Handover{{"korvena"}, ""}},
        DecodeRow{"CurrentEmptyArguments", 1543, "/d\0korvena\0\0x\0"s,
                  Handover{{"korvena", "", "x", ""}, "/d"}},
        DecodeRow{"CurrentKeepsBars", 1543, "/d\0a|b"s, Handover{{"a|b"}, "/d"}},
        DecodeRow{"CurrentInvalidText", 1543, "/d\xFF\0k\xC3"s,
                  Handover{{"k" + fffd}, "/d" + fffd}},
        DecodeRow{"Legacy", 1542, "/home/ana|korvena|--x\0"s,
                  Handover{{"korvena", "--x"}, "/home/ana"}},
        DecodeRow{"LegacyWithoutZero", 1542, "/d|korvena", Handover{{"korvena"}, "/d"}},
        DecodeRow{"LegacyStopsAtFirstZero", 1542, "/d|korvena\0|ignored"s,
                  Handover{{"korvena"}, "/d"}},
        DecodeRow{"LegacyEmpty", 1542, "", Handover{{}, ""}},
        DecodeRow{"LegacyOnlyZero", 1542, "\0/d|x"s, Handover{{}, ""}},
        DecodeRow{"LegacyEmptyPieces", 1542, "|a||", Handover{{"a", "", ""}, ""}},
        DecodeRow{"LegacyInvalidText", 1542, "/d\xE2\x82|x", Handover{{"x"}, "/d" + fffd}},
        DecodeRow{"OtherKindZero", 0, "/d\0x"s, std::nullopt},
        DecodeRow{"OtherKindBelow", 1541, "/d|x", std::nullopt},
        DecodeRow{"OtherKindAbove", 1544, "/d\0x"s, std::nullopt},
        DecodeRow{"OtherKindWide", (std::uint64_t(1) << 32) + 1543, "/d\0x"s, std::nullopt},
        DecodeRow{"OtherKindMax", std::numeric_limits<std::uint64_t>::max(), "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct EncodeRow {
    std::string name;
    std::string working_directory;
    std::vector<std::string> arguments;
    std::string payload;
};

void PrintTo(const EncodeRow& row, std::ostream* out) { *out << row.name; }

class EncodeHandover : public testing::TestWithParam<EncodeRow> {};

TEST_P(EncodeHandover, LaysOutBytesAndDecodesBack) {
    const auto& row = GetParam();
    const auto payload = single_instance::encode_handover(row.working_directory, row.arguments);
    EXPECT_EQ(payload, row.payload);
    const auto decoded = single_instance::decode_handover(single_instance::current_payload_kind, payload);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, (single_instance::Handover{row.arguments, row.working_directory}));
}

// Each argument is preceded by a zero byte and nothing follows the last one: two empty arguments
// after /d add two zeros, while no arguments add none.
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeHandover,
    testing::Values(
        EncodeRow{"Plain", "/home/ana", {"/usr/bin/korvena", "planta.pdf"},
                  "/home/ana\0/usr/bin/korvena\0planta.pdf"s},
        EncodeRow{"NoTrailingZero", "/d", {"k"}, "/d\0k"s},
        EncodeRow{"EmptyDirectory", "", {"k"}, "\0k"s},
        EncodeRow{"NoArguments", "/d", {}, "/d"},
        EncodeRow{"EmptyArguments", "/d", {"", ""}, "/d\0\0"s},
        EncodeRow{"Unicode", "/home/jo\xC3\xA3o", {"k", "\xF0\x9F\x93\x90"},
                  "/home/jo\xC3\xA3o\0k\0\xF0\x9F\x93\x90"s}),
    [](const auto& info) { return info.param.name; });

TEST(Frame, HasAFixedLittleEndianLayout) {
    const auto frame = single_instance::encode_frame(1543, "tk", "p\0q"s);
    // The s suffix on the last piece applies to the whole joined literal, so its zero bytes are
    // kept. The kind 1543 is 0x0607 and appears as 07 06 and six zeros. The fixed part takes 4 + 2
    // + 2 + 8 + 4 + 4 = 24 bytes.
    const std::string expected = "SIHO"
                                 "\x01\x00" "\x00\x00"
                                 "\x07\x06\x00\x00\x00\x00\x00\x00"
                                 "\x02\x00\x00\x00"
                                 "\x03\x00\x00\x00"
                                 "tk" "p\0q"s;
    EXPECT_EQ(frame, expected);
    const auto header = single_instance::parse_frame_header(frame, {});
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->kind, 1543u);
    EXPECT_EQ(header->token_size, 2u);
    EXPECT_EQ(header->payload_size, 3u);
}

struct HeaderRow {
    std::string name;
    std::string header;
    std::optional<single_instance::FrameProblem> problem;
};

void PrintTo(const HeaderRow& row, std::ostream* out) { *out << row.name; }

// Overwrites fields of an empty frame, so the result is a bare 24-byte header whatever sizes it
// claims: magic at 0, version at 4, token size at 16, payload size at 20. A payload of 1000 is
// 0x3E8 and is written E8 03 00 00. The magic must be four characters long, or the later offsets
// would shift.
std::string header_with(std::string_view magic, std::uint16_t version, std::uint32_t token,
                        std::uint32_t payload) {
    auto frame = single_instance::encode_frame(1542, "", "");
    frame.replace(0, 4, magic);
    frame[4] = char(version & 0xFF);
    frame[5] = char(version >> 8);
    for (int i = 0; i < 4; ++i) {
        frame[16 + i] = char((token >> (8 * i)) & 0xFF);
        frame[20 + i] = char((payload >> (8 * i)) & 0xFF);
    }
    return frame;
}

class FrameHeaderLimits : public testing::TestWithParam<HeaderRow> {};

TEST_P(FrameHeaderLimits, RefusesWhatIsNotOurs) {
    const single_instance::FrameLimits limits{.max_token_size = 16, .max_payload_size = 1000};
    const auto parsed = single_instance::parse_frame_header(GetParam().header, limits);
    if (GetParam().problem) {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), *GetParam().problem);
    } else {
        EXPECT_TRUE(parsed.has_value());
    }
}

using enum single_instance::FrameProblem;
// The limits are inclusive: 16 and 1000 pass, 17 and 1001 do not. Every refused row breaks a
// single rule, so the expected problem does not depend on the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Rows, FrameHeaderLimits,
    testing::Values(HeaderRow{"AtTheLimits", header_with("SIHO", 1, 16, 1000), std::nullopt},
                    HeaderRow{"BadMagic", header_with("SIHX", 1, 0, 0), bad_magic},
                    HeaderRow{"OtherVersion", header_with("SIHO", 2, 0, 0), unsupported_version},
                    HeaderRow{"TokenTooLarge", header_with("SIHO", 1, 17, 0), token_too_large},
                    HeaderRow{"PayloadTooLarge", header_with("SIHO", 1, 0, 1001), payload_too_large},
                    HeaderRow{"PayloadHuge", header_with("SIHO", 1, 0, 0xFFFFFFFF), payload_too_large}),
    [](const auto& info) { return info.param.name; });

}  // namespace
