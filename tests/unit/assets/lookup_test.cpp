/*
 * Checks how an asset table decompresses its Brotli bodies and what happens when a body is
 * damaged. Most tests build a small table from bodies compressed on the spot by encode(), then
 * damage or resize them. A body that cannot be decoded must look the same as a missing key, both
 * in lookup() and in serve_local(), which then moves on to its next candidate. The size cap is
 * tested on both sides of its limit.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <functional>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// size goes in as the room in out and comes back as the length written, hence the final resize.
// Tests with very large bodies pass quality 1 to keep compression quick.
Bytes encode(const std::string& plain, int quality = BROTLI_MAX_QUALITY) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    Bytes out(size);
    EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// Looks up the only entry of a throwaway table. The result owns its bytes, so it may outlive the
// array and the table.
std::optional<std::string> lookup_alone(const Bytes& body) {
    const shell::Asset entries[] = {{"/x", body}};
    return shell::AssetTable(entries, {}, {}).lookup("/x");
}

const std::string page = "<!doctype html><title>KORVENA</title><p>a page with enough text to span blocks</p>";

TEST(Lookup, GivesNothingForAKeyThatIsNotInTheTable) {
    EXPECT_FALSE(fixture::table().lookup("/nowhere.js").has_value());
    EXPECT_FALSE(fixture::table().lookup("/ABC.JS").has_value()) << "keys are exact";
    EXPECT_FALSE(fixture::table().lookup("abc.js").has_value()) << "keys carry their leading slash";
    // A default-made table has no entries, so even the opening page is missing from it.
    EXPECT_FALSE(shell::AssetTable().lookup("/index.html").has_value());
}

struct CorruptRow {
    std::string name;
    // A function, so that the bytes are made inside the running test. A failed EXPECT in encode()
    // is then counted against the right row, and the largest body is not compressed at
    // registration.
    std::function<Bytes()> body;
};

void PrintTo(const CorruptRow& row, std::ostream* out) { *out << row.name; }

class CorruptBody : public testing::TestWithParam<CorruptRow> {};

TEST_P(CorruptBody, CountsAsAbsent) { EXPECT_FALSE(lookup_alone(GetParam().body()).has_value()); }

// "TrailingByte" and "TwoStreams" start with a complete stream and are refused for what follows
// it. "LargerThanTheCap" is a sound stream whose text is one byte too long.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CorruptBody,
    testing::Values(
        CorruptRow{"Empty", [] { return Bytes{}; }},
        CorruptRow{"LastByteMissing", [] { Bytes b = encode(page); b.pop_back(); return b; }},
        CorruptRow{"CutInHalf", [] { Bytes b = encode(page); b.resize(b.size() / 2); return b; }},
        CorruptRow{"TrailingByte", [] { Bytes b = encode(page); b.push_back(0); return b; }},
        CorruptRow{"TwoStreams", [] { Bytes b = encode(page); Bytes c = b; b.insert(b.end(), c.begin(), c.end()); return b; }},
        // A window-size code that RFC 7932 leaves invalid.
        CorruptRow{"InvalidWindowSize", [] { return Bytes{0x11, 0x00, 0x00}; }},
        CorruptRow{"LargerThanTheCap", [] { return encode(std::string(shell::max_asset_bytes + 1, 'a'), 1); }}),
    [](const testing::TestParamInfo<CorruptRow>& info) { return info.param.name; });

// Together with the row at one byte more, this fixes the cap as inclusive.
TEST(Lookup, DecodesABodyOfExactlyTheCap) {
    const std::optional<std::string> body = lookup_alone(encode(std::string(shell::max_asset_bytes, 'a'), 1));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->size(), shell::max_asset_bytes);
}

TEST(Lookup, DecodesAnEmptyFile) {
    // An empty text still compresses to at least one byte, so an empty file differs from the
    // "Empty" row, whose body has no bytes at all.
    const std::optional<std::string> body = lookup_alone(encode(""));
    ASSERT_TRUE(body.has_value());
    EXPECT_TRUE(body->empty());
}

TEST(Lookup, MovesPastACorruptBodyToTheNextCandidate) {
    Bytes broken = encode(page);
    broken.pop_back();
    const Bytes fallback = encode("fallback page");
    const Bytes home = encode("home page");
    // The opening page is in the table too, so the test can tell a step to the next candidate,
    // "/broken.html", from a jump straight to the last one.
    const shell::Asset entries[] = {{"/broken", broken}, {"/broken.html", fallback}, {"/index.html", home}};
    const shell::AssetTable table(entries, {}, {});

    const auto served = shell::serve_local(table, "/broken", std::nullopt, test_support::counting_nonces());
    ASSERT_TRUE(served.has_value()) << served.error().describe();
    EXPECT_EQ(served->key, "/broken.html");
    EXPECT_EQ(served->body, "fallback page");
}

TEST(Lookup, FailsTheRequestWhenEvenTheOpeningPageIsCorrupt) {
    Bytes broken = encode(page);
    // Three bytes keep only the start of the stream. "/anything" matches no entry, the fallback
    // cannot be decoded, and no candidate is left.
    broken.resize(3);
    const shell::Asset entries[] = {{"/index.html", broken}};
    const shell::AssetTable table(entries, {}, {});

    const auto served = shell::serve_local(table, "/anything", std::nullopt, test_support::counting_nonces());
    ASSERT_FALSE(served.has_value());
    EXPECT_EQ(served.error().category, shell::Error::Category::not_found);
}

}  // namespace
