// The committed raster icons and icon.ico, read byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
const std::filesystem::path icons = std::filesystem::path(KORVENA_SOURCE_DIR) / "app" / "icons";

// A file that cannot be opened gives an empty vector, so callers check for that before reading
// fields.
Bytes read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes without a range check, so the caller must know they are there. PNG stores its
// numbers this way round, and ICO the other.
std::uint32_t big_endian(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           std::uint32_t{b[at + 3]};
}
std::uint32_t little_endian(const Bytes& b, std::size_t at, int width) {
    std::uint32_t value = 0;
    // Goes from the highest byte down. The bytes 20 00 with width 2 give 0 first and then 0 << 8 |
    // 0x20, which is 32.
    for (int i = width - 1; i >= 0; --i) value = value << 8 | b[at + static_cast<std::size_t>(i)];
    return value;
}

// CRC-32 of the PNG format (ISO 3309), over the chunk type and data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Chunk {
    std::string type;
    Bytes data;
    // Stored and not checked while splitting, so the test can name the type of the chunk that
    // fails.
    bool crc_ok;
};

// Splits a PNG file into its chunks; fails the test on a short or padded file.
std::vector<Chunk> png_chunks(const Bytes& file) {
    static const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    // The size is tested first because the comparison reads eight bytes of the file.
    if (file.size() < 8 || !std::equal(signature.begin(), signature.end(), file.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    std::size_t at = 8;
    while (at < file.size()) {
        // A chunk has at least 12 bytes: length, type and CRC, four each. One to eleven stray
        // bytes after the last chunk also end up here.
        if (file.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk header at " << at;
            return chunks;
        }
        const std::size_t length = big_endian(file, at);
        // The check above leaves at least 12 bytes, so this subtraction cannot wrap around.
        if (file.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk at " << at << " runs past the end";
            return chunks;
        }
        // Counted from the chunk's start, the type is at 4, the data at 8 and the stored CRC at 8
        // + length. The CRC covers type and data but not the length field, hence length + 4 bytes
        // from offset 4.
        Chunk chunk{std::string(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8),
                    Bytes(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at + 8 + length)),
                    crc32(file.data() + at + 4, length + 4) == big_endian(file, at + 8 + length)};
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

struct PngCase {
    const char* path;
    std::uint32_t size;
};

class IconImage : public testing::TestWithParam<PngCase> {};

TEST_P(IconImage, IsEightBitRgbaNotInterlacedWithOnlyIhdrIdatIend) {
    const Bytes file = read(icons / GetParam().path);
    ASSERT_FALSE(file.empty()) << GetParam().path;
    const auto chunks = png_chunks(file);
    // Exactly three chunks means a single IDAT and no metadata such as text or colour profiles. It
    // is an ASSERT because the lines below index all three.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    for (const auto& chunk : chunks) EXPECT_TRUE(chunk.crc_ok) << chunk.type;
    EXPECT_TRUE(chunks[2].data.empty());

    const Bytes& ihdr = chunks[0].data;
    // Thirteen bytes are the width and height at four each, followed by the five single-byte
    // fields checked below.
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(big_endian(ihdr, 0), GetParam().size);
    EXPECT_EQ(big_endian(ihdr, 4), GetParam().size);
    EXPECT_EQ(ihdr[8], 8) << "bit depth";
    EXPECT_EQ(ihdr[9], 6) << "colour type RGBA";
    EXPECT_EQ(ihdr[10], 0) << "compression";
    EXPECT_EQ(ihdr[11], 0) << "filter method";
    EXPECT_EQ(ihdr[12], 0) << "interlace";
}

INSTANTIATE_TEST_SUITE_P(GroupAndPackaging, IconImage,
                         testing::Values(PngCase{"group/16.png", 16}, PngCase{"group/24.png", 24},
                                         PngCase{"group/32.png", 32}, PngCase{"group/48.png", 48},
                                         PngCase{"group/64.png", 64}, PngCase{"group/256.png", 256},
                                         PngCase{"32x32.png", 32}, PngCase{"128x128.png", 128},
                                         PngCase{"128x128@2x.png", 256}));

TEST(IconFile, DirectoryListsTheSixGroupImagesAndHoldsTheirExactBytes) {
    const Bytes ico = read(icons / "icon.ico");
    struct Row {
        const char* image;
        std::uint8_t side_byte;
    };
    // The directory has one byte per side, which cannot hold 256; the format writes 0 for it.
    const Row rows[] = {{"group/16.png", 16}, {"group/24.png", 24}, {"group/32.png", 32},
                        {"group/48.png", 48}, {"group/64.png", 64}, {"group/256.png", 0}};
    // A 6-byte header and one 16-byte entry per image: 6 + 16 * 6 = 102, which is also where the
    // first image must begin.
    constexpr std::size_t directory_size = 6 + 16 * std::size(rows);
    ASSERT_GE(ico.size(), directory_size);
    EXPECT_EQ(little_endian(ico, 0, 2), 0u) << "reserved";
    EXPECT_EQ(little_endian(ico, 2, 2), 1u) << "type icon";
    EXPECT_EQ(little_endian(ico, 4, 2), std::size(rows)) << "count";

    std::size_t expected_offset = directory_size;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].image);
        const Bytes png = read(icons / rows[i].image);
        ASSERT_FALSE(png.empty());
        // The third image (i = 2), for instance, has its entry at 6 + 32 = 38.
        const std::size_t entry = 6 + 16 * i;
        EXPECT_EQ(ico[entry + 0], rows[i].side_byte) << "width";
        EXPECT_EQ(ico[entry + 1], rows[i].side_byte) << "height";
        EXPECT_EQ(ico[entry + 2], 0) << "colour count";
        EXPECT_EQ(ico[entry + 3], 0) << "reserved";
        EXPECT_EQ(little_endian(ico, entry + 4, 2), 1u) << "planes";
        EXPECT_EQ(little_endian(ico, entry + 6, 2), 32u) << "bit count";
        const std::size_t size = little_endian(ico, entry + 8, 4);
        const std::size_t offset = little_endian(ico, entry + 12, 4);
        EXPECT_EQ(size, png.size());
        // The images must follow one another in table order without gaps, so each offset is the
        // sum of everything before it.
        EXPECT_EQ(offset, expected_offset);
        ASSERT_LE(offset + size, ico.size());
        EXPECT_TRUE(std::equal(png.begin(), png.end(), ico.begin() + static_cast<long>(offset)));
        expected_offset += png.size();
    }
    EXPECT_EQ(ico.size(), expected_offset) << "nothing after the last image";
}

TEST(IconFile, PackagingImagesMatchTheGroupImagesOfTheirSize) {
    // Whole files are compared, so a copy with the same pixels but encoded differently would fail.
    EXPECT_EQ(read(icons / "32x32.png"), read(icons / "group/32.png"));
    EXPECT_EQ(read(icons / "128x128@2x.png"), read(icons / "group/256.png"));
}

}  // namespace
