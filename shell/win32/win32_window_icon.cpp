// The window's large and small icons at its DPI, as WM_SETICON icons: from the
// executable's icon group 32512, else from the shell's default window icon.

#include <windows.h>

#include "shell/win32/dpi.hpp"
#include "shell/win32/platform.hpp"
#include "win32_native.hpp"

namespace shell::win32 {
namespace {

// A window icon of one RGBA image: a 32-bit colour bitmap with its alpha and an empty mask.
UniqueIcon icon_from_image(const Image& image) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    ScreenDc screen;
    UniqueBitmap color(CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header),
                                        DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!color || bits == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i];
        out[i + 3] = image.rgba[i + 3];
    }
    UniqueBitmap mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr));
    if (!mask) return nullptr;
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = mask.get();
    parts.hbmColor = color.get();
    return UniqueIcon(CreateIconIndirect(&parts));  // copies both bitmaps
}

// The stored image closest in size to `wanted` pixels.
const Image* closest(const std::vector<Image>& images, std::uint32_t wanted) {
    const Image* best = nullptr;
    for (const Image& image : images) {
        auto distance = [&](const Image& i) {
            return i.width > wanted ? i.width - wanted : wanted - i.width;
        };
        if (best == nullptr || distance(image) < distance(*best)) best = &image;
    }
    return best;
}

// The icon of `size` pixels: from the executable's icon group where it has
// one, else the stored image closest to that size.
UniqueIcon icon_of_size(const std::vector<Image>& images, int size) {
    if (UniqueIcon icon = load_default_icon_group(size)) return icon;
    if (const Image* image = closest(images, static_cast<std::uint32_t>(size))) return icon_from_image(*image);
    return nullptr;
}

}  // namespace

void set_window_icons(HWND hwnd, UniqueIcon& big_icon, UniqueIcon& small_icon, const std::vector<Image>& images,
                      UINT dpi) {
    // Each size of its own: a caption icon scaled down from the large one blurs.
    UniqueIcon big = icon_of_size(images, system_metric_for_dpi(SM_CXICON, dpi));
    UniqueIcon small = icon_of_size(images, system_metric_for_dpi(SM_CXSMICON, dpi));
    // The window keeps showing the old icons until the new ones are set: freed only after.
    if (big) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
        big_icon = std::move(big);
    }
    if (small) {
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
        small_icon = std::move(small);
    }
}

void set_window_icons(Window::Native& state, const std::vector<Image>& images, UINT dpi) {
    set_window_icons(state.hwnd, state.big_icon, state.small_icon, images, dpi);
}

}  // namespace shell::win32
