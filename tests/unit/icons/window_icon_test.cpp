// The default window icon decoded from the images embedded in the program.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "icone_janela.hpp"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Takes the point as fractions of the width and height, so one position can be read at each icon
// size. In a 16-pixel image, (0.30, 0.5) gives column 4 (4.8 cut down) and row 8, hence byte (8 *
// 16 + 4) * 4 = 528. Both fractions must stay below 1, and rows must follow each other without
// padding.
Rgba pixel(const shell::Image& image, double fx, double fy) {
    const auto x = static_cast<std::size_t>(fx * image.width);
    const auto y = static_cast<std::size_t>(fy * image.height);
    const std::size_t at = (y * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

constexpr Rgba graphite{0x1f, 0x21, 0x25, 0xff};
constexpr Rgba white{0xff, 0xff, 0xff, 0xff};
constexpr Rgba blue{0x2f, 0x80, 0xff, 0xff};

TEST(WindowIcon, HoldsEveryGroupSizeAsRgba) {
    const auto icon = korvena::carregar_icone_janela();
    const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
    // Stops the test on a wrong count, because the loop indexes both lists by the same `i`. The
    // order matters too: smallest size first.
    ASSERT_EQ(icon.size(), std::size(sizes));
    for (std::size_t i = 0; i < icon.size(); ++i) {
        EXPECT_EQ(icon[i].width, sizes[i]);
        EXPECT_EQ(icon[i].height, sizes[i]);
        EXPECT_EQ(icon[i].rgba.size(), std::size_t{sizes[i]} * sizes[i] * 4);
    }
}

TEST(WindowIcon, ShowsTheMarkWithTransparentCorners) {
    for (const auto& image : korvena::carregar_icone_janela()) {
        SCOPED_TRACE(image.width);
        // The middle of the last pixel as a fraction: for 16 pixels, 15.5 / 16 = 0.96875, which
        // `pixel` turns back into column 15. A plain 1.0 would give column 16, outside the row.
        const double last = (image.width - 0.5) / image.width;
        for (auto [fx, fy] : {std::pair{0.0, 0.0}, {last, 0.0}, {0.0, last}, {last, last}})
            EXPECT_LT(pixel(image, fx, fy)[3], 16) << "corner " << fx << "," << fy;
        // Points well inside the tile, the stem of the K and the blue wedge.
        EXPECT_EQ(pixel(image, 0.1, 0.5), graphite);
        EXPECT_EQ(pixel(image, 0.30, 0.5), white);
        // At 16 pixels this reads column 10 (10.88 cut down), at 256 pixels column 174.
        EXPECT_EQ(pixel(image, 0.68, 0.5), blue);
    }
}

// An RGB PNG (no alpha) of odd width, whose rows GdkPixbuf pads.
std::vector<std::uint8_t> rgb_png() {
    // Three pixels take 9 bytes, and three zero bytes fill each row up to the 12-byte stride
    // passed below.
    const guint8 rows[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                           10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0};
    // The pixbuf borrows `rows` and has no destroy callback, so the array must outlive it; the
    // unref below comes before the array goes out of scope.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rows, GDK_COLORSPACE_RGB, FALSE, 8, 3, 2, 12, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::vector<std::uint8_t> png;
    // A failed save leaves the vector empty, which the caller asserts against before decoding.
    if (saved) png.assign(buffer, buffer + size);
    g_free(buffer);
    return png;
}

TEST(WindowIcon, ImageWithoutAlphaBecomesOpaqueRgbaWithoutRowPadding) {
    const auto png = rgb_png();
    ASSERT_FALSE(png.empty());
    const auto image = korvena::decodificar_imagem(png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    // 3 * 2 pixels of 4 bytes make 24. Padding taken for pixel data would shift the second row.
    EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                                      10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}));
}

TEST(WindowIcon, MissingOrBrokenImagesAreSkipped) {
    const auto embedded = korvena::icones_embutidos();
    ASSERT_EQ(embedded.size(), 6u);
    const auto& small = embedded[0];
    const auto& medium = embedded[2];
    const std::uint8_t garbage[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const std::span<const std::uint8_t> truncated = medium.first(medium.size() / 2);
    // The embedded bytes are read-only, so the damage is done on a copy, while `truncated` is only
    // a shorter view of the same data.
    std::vector<std::uint8_t> corrupted(medium.begin(), medium.end());
    corrupted[corrupted.size() / 2] ^= 0xFF;  // inside the IDAT: its CRC and the zlib stream fail

    // The good image comes last, so a loader that gave up at the first failure would return
    // nothing here.
    const std::span<const std::uint8_t> images[] = {{}, garbage, truncated, corrupted, small};
    const auto icon = korvena::carregar_icone_janela(images);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(icon[0].width, 16u);

    for (auto broken : {std::span<const std::uint8_t>{}, std::span<const std::uint8_t>(garbage), truncated,
                        std::span<const std::uint8_t>(corrupted)})
        EXPECT_FALSE(korvena::decodificar_imagem(broken).has_value());
    EXPECT_TRUE(korvena::carregar_icone_janela(std::span<const std::span<const std::uint8_t>>{}).empty());
}

}  // namespace
