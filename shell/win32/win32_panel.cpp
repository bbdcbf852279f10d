/*
 * Implements a native window that paints a heading and a message and carries a row of push
 * buttons. open_panel allocates the state and hands it to the window at creation; the window
 * procedure then finds it through the window's user data for each message. Clicks reach the
 * caller's callback with the button's id. The window owns the state from creation until
 * WM_NCDESTROY, so holders of the handle end both with DestroyWindow.
 */
#include "win32_panel.hpp"

#include <memory>

#include "shell/win32/text.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t panel_class[] = L"shell-panel";
constexpr int margin = 16;
constexpr int button_width = 120;
constexpr int button_height = 30;

struct Panel {
    std::wstring heading;
    std::wstring message;
    std::vector<HWND> buttons;
    std::function<void(int)> on_button;
};

Panel* panel_of(HWND hwnd) { return reinterpret_cast<Panel*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Places the buttons from the right edge leftwards, walking the list backwards so that the last
// one added ends up rightmost. In a client area 400 wide, the last button starts at 400 - 16 - 120
// = 264 and the one before it at 264 - 128 = 136.
void lay_out(HWND hwnd, Panel& panel) {
    RECT client{};
    GetClientRect(hwnd, &client);
    int x = client.right - margin - button_width;
    for (auto it = panel.buttons.rbegin(); it != panel.buttons.rend(); ++it) {
        MoveWindow(*it, x, client.bottom - margin - button_height, button_width, button_height, TRUE);
        x -= button_width + margin / 2;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd, Panel& panel) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    RECT area{};
    GetClientRect(hwnd, &area);
    InflateRect(&area, -margin, -margin);
    // Together with the inset above, this ends the text one margin above the buttons' top edge.
    area.bottom -= button_height + margin;
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT heading = area;
    // Measures only: the rectangle's bottom moves to fit the wrapped heading, and the message is
    // placed from it.
    DrawTextW(dc, panel.heading.c_str(), -1, &heading, DT_WORDBREAK | DT_CALCRECT);
    DrawTextW(dc, panel.heading.c_str(), -1, &heading, DT_WORDBREAK);
    RECT message = area;
    message.top = heading.bottom + margin / 2;
    DrawTextW(dc, panel.message.c_str(), -1, &message, DT_WORDBREAK);
    SelectObject(dc, font);
    EndPaint(hwnd, &paint);
}

LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Panel* panel = panel_of(hwnd);
    // Messages that arrive before WM_NCCREATE has stored the pointer, or after WM_NCDESTROY has
    // cleared it, get default handling.
    if (panel == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_SIZE:
            lay_out(hwnd, *panel);
            return 0;
        case WM_PAINT:
            paint(hwnd, *panel);
            return 0;
        case WM_COMMAND:
            if (HIWORD(wparam) == BN_CLICKED && panel->on_button) {
                auto on_button = panel->on_button;  // the callback may destroy the panel
                on_button(LOWORD(wparam));
            }
            return 0;
        case WM_CLOSE:
            return 0;  // answered with its buttons only
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            delete panel;
            return DefWindowProcW(hwnd, message, wparam, lparam);
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

bool register_class() {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = panel_class;
    // Each panel opened registers again, so an existing class counts as success.
    return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND open_panel(HWND parent, bool as_child, const std::string& caption, const std::string& heading,
                const std::string& message, const std::vector<PanelButton>& buttons,
                std::function<void(int)> on_button) {
    if (parent == nullptr || !register_class()) return nullptr;
    auto panel = std::make_unique<Panel>();
    panel->heading = to_wide(heading);
    panel->message = to_wide(message);
    panel->on_button = std::move(on_button);
    RECT frame{};
    GetClientRect(parent, &frame);
    DWORD style = WS_CLIPCHILDREN;
    int x = 0, y = 0, width = frame.right, height = frame.bottom;
    if (as_child) {
        style |= WS_CHILD | WS_VISIBLE;
    } else {
        style |= WS_POPUP | WS_CAPTION | WS_VISIBLE;
        GetWindowRect(parent, &frame);
        width = 460;
        height = 200;
        x = frame.left + (frame.right - frame.left - width) / 2;
        // A third of the spare height goes above: over a parent with top 50 and height 800, y is
        // 50 + 600 / 3 = 250.
        y = frame.top + (frame.bottom - frame.top - height) / 3;
    }
    Panel* owned = panel.get();
    HWND hwnd = CreateWindowExW(as_child ? 0 : WS_EX_DLGMODALFRAME, panel_class, to_wide(caption).c_str(), style, x,
                                y, width, height, parent, nullptr, GetModuleHandleW(nullptr), owned);
    if (hwnd == nullptr) return nullptr;
    panel.release();  // WM_NCDESTROY frees it
    // The id travels in the menu parameter and comes back in the low word of WM_COMMAND's wparam,
    // so it must fit in 16 bits.
    for (const PanelButton& button : buttons) {
        HWND control = CreateWindowExW(0, L"BUTTON", to_wide(button.label).c_str(),
                                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, button_width,
                                       button_height, hwnd, reinterpret_cast<HMENU>(INT_PTR(button.id)),
                                       GetModuleHandleW(nullptr), nullptr);
        SendMessageW(control, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
        owned->buttons.push_back(control);
    }
    // The buttons were created at 0,0, and any WM_SIZE sent during creation found the list still
    // empty.
    lay_out(hwnd, *owned);
    if (as_child) BringWindowToTop(hwnd);
    return hwnd;
}

}  // namespace shell::win32
