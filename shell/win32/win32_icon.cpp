/*
 * Loads the icon group with resource ID 32512 from the running executable, either as an icon
 * handle of a given size or as RGBA pixels. The pixel path goes from icon to colour bitmap to a
 * 32-bit DIB and then reorders the channels. A failure at any step gives a null icon or an empty
 * list, not an error.
 */
#include <windows.h>

#include "shell/win32/handle.hpp"
#include "shell/win32/platform.hpp"

namespace shell::win32 {
namespace {

constexpr WORD default_icon_group = 32512;

int metric_or_32(int index) {
    int value = GetSystemMetrics(index);
    return value > 0 ? value : 32;
}

}  // namespace

UniqueIcon load_default_icon_group(int size) {
    HMODULE module = GetModuleHandleW(nullptr);
    if (module == nullptr || size <= 0) return nullptr;
    // Loaded without LR_SHARED, so the handle belongs to the caller and UniqueIcon has to destroy
    // it.
    return UniqueIcon(static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(default_icon_group), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

std::vector<Image> load_default_window_icon() {
    HMODULE module = GetModuleHandleW(nullptr);
    if (module == nullptr) return {};
    int width = metric_or_32(SM_CXICON);
    int height = metric_or_32(SM_CYICON);
    UniqueIcon icon(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(default_icon_group),
                                                  IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    if (!icon) return {};

    ICONINFO parts{};
    if (!GetIconInfo(icon.get(), &parts)) return {};
    // GetIconInfo hands out copies of both bitmaps; the caller deletes them.
    UniqueBitmap mask(parts.hbmMask);
    UniqueBitmap color(parts.hbmColor);
    if (!color) return {};  // a monochrome icon has no colour to show

    BITMAP bitmap{};
    if (GetObjectW(color.get(), sizeof bitmap, &bitmap) != sizeof bitmap) return {};
    if (bitmap.bmWidth <= 0 || bitmap.bmHeight <= 0) return {};

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = bitmap.bmWidth;
    // A positive height would give the rows bottom-up and turn the image upside down.
    format.bmiHeader.biHeight = -bitmap.bmHeight;  // top-down rows
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;

    Image image;
    image.width = static_cast<std::uint32_t>(bitmap.bmWidth);
    image.height = static_cast<std::uint32_t>(bitmap.bmHeight);
    // Widened to size_t before multiplying. Rows of 32-bit pixels need no padding, so 32 by 32
    // takes exactly 4096 bytes.
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    ScreenDc screen;
    if (screen.get() == nullptr) return {};
    int rows = GetDIBits(screen.get(), color.get(), 0, image.height, image.rgba.data(), &format,
                         DIB_RGB_COLORS);
    // Fewer rows than asked for would leave part of the image zeroed, so it is dropped whole.
    if (rows != bitmap.bmHeight) return {};
    // GDI stores blue, green, red, alpha; swapping bytes 0 and 2 of each pixel gives RGBA and
    // leaves alpha in place.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);

    std::vector<Image> images;
    images.push_back(std::move(image));
    return images;
}

}  // namespace shell::win32
