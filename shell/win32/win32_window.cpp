// A plain top-level Win32 window: its geometry operations and the events that
// the facilities follow.

#include <windows.h>
#include <dwmapi.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "backend.hpp"
#include "shell/win32/dpi.hpp"
#include "shell/win32/error.hpp"
#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"
#include "win32_native.hpp"
#include "win32_navigation.hpp"
#include "win32_webview.hpp"

namespace shell {

namespace win32 {

// DWMWA_USE_IMMERSIVE_DARK_MODE since Windows 10 20H1, and its number on the
// two releases before it that had the setting; older ones refuse both.
constexpr DWORD dark_mode_attribute = 20;
constexpr DWORD dark_mode_attribute_before_20h1 = 19;

void follow_system_theme(HWND hwnd) {
    const BOOL dark = apps_use_dark_theme() ? TRUE : FALSE;
    if (FAILED(DwmSetWindowAttribute(hwnd, dark_mode_attribute, &dark, sizeof dark)))
        DwmSetWindowAttribute(hwnd, dark_mode_attribute_before_20h1, &dark, sizeof dark);
}

bool is_theme_change(LPARAM lparam) {
    const auto* area = reinterpret_cast<const wchar_t*>(lparam);
    return area != nullptr && std::wstring_view(area) == L"ImmersiveColorSet";
}

}  // namespace win32

namespace {

constexpr wchar_t window_class[] = L"shell-window";
constexpr LONG_PTR frame_styles = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX |
                                  WS_MAXIMIZEBOX;

Window::Native* state_of(HWND hwnd) {
    return reinterpret_cast<Window::Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

UINT dpi_of(HWND hwnd) { return win32::window_dpi(hwnd); }

using win32::follow_system_theme;
using win32::is_theme_change;

// Cuts a window larger than the work area of its monitor (a record from a
// larger screen, the default size on a small one) to that work area, on the
// axis where it is larger. Screen coordinates throughout: the window is
// neither maximised nor minimised, so its rectangle is its normal one.
void fit_to_work_area(HWND hwnd) {
    RECT rect;
    if (!GetWindowRect(hwnd, &rect)) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    int x = rect.left;
    int y = rect.top;
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    bool cut = false;
    if (width > work.right - work.left) {
        width = work.right - work.left;
        x = work.left;
        cut = true;
    }
    if (height > work.bottom - work.top) {
        height = work.bottom - work.top;
        y = work.top;
        cut = true;
    }
    if (cut) SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int to_device(double logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

// The outer size that gives `client` inside the window's current frame.
Result<SIZE> outer_for_client(HWND hwnd, SIZE client) {
    RECT rect{0, 0, client.cx, client.cy};
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    if (!win32::adjust_window_rect_for_dpi(rect, style, ex_style, dpi_of(hwnd)))
        return std::unexpected(win32::last_error("AdjustWindowRectExForDpi"));
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void notify(Window::Native& state, const WindowEvent& event) {
    if (state.announce && state.app != nullptr && state.owner != nullptr)
        state.app->notify_window_event(*state.owner, event);
}

LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    Window::Native* state = state_of(hwnd);
    if (state == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);

    switch (message) {
        case WM_MOVE: {
            if (state->controller) state->controller->NotifyParentWindowPositionChanged();
            RECT rect;
            if (GetWindowRect(hwnd, &rect))
                notify(*state, window_event::Moved{Position{rect.left, rect.top}});
            break;
        }
        case WM_SETFOCUS:
            // The window itself takes no keys: they belong to the page.
            win32::focus_web_view(*state);
            return 0;
        case WM_SIZE:
            win32::fit_web_view(*state);
            // Minimised: maybe the quiet moment a waiting engine update needs.
            if (wparam == SIZE_MINIMIZED && state->app != nullptr)
                state->app->post([app = state->app] { win32::take_engine_update(*app); });
            notify(*state, window_event::Resized{Size{LOWORD(lparam), HIWORD(lparam)}});
            break;
        case WM_GETMINMAXINFO:
            if (state->min_logical_size) {
                UINT dpi = dpi_of(hwnd);
                SIZE client{to_device(state->min_logical_size->first, dpi),
                            to_device(state->min_logical_size->second, dpi)};
                if (auto outer = outer_for_client(hwnd, client)) {
                    // Never more than the work area of the monitor the window is on
                    // (1024 x 640 at 175 % on a 1080p screen is not): asked again on
                    // each move and DPI change, so it follows the window.
                    MONITORINFO monitor{};
                    monitor.cbSize = sizeof monitor;
                    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
                        outer->cx = std::min<LONG>(outer->cx, monitor.rcWork.right - monitor.rcWork.left);
                        outer->cy = std::min<LONG>(outer->cy, monitor.rcWork.bottom - monitor.rcWork.top);
                    }
                    auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
                    limits->ptMinTrackSize = POINT{outer->cx, outer->cy};
                }
            }
            return 0;
        case WM_DPICHANGED: {
            if (state->app != nullptr)
                win32::set_window_icons(*state, state->app->context().default_window_icon, LOWORD(wparam));
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case win32::new_window_message:
            win32::answer_new_window(*state);
            return 0;
        case WM_SETTINGCHANGE:
            if (is_theme_change(lparam)) follow_system_theme(hwnd);
            break;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // Once every window has answered, the system ends the process
            // without WM_DESTROY: the facilities finish their work now.
            if (wparam != FALSE && state->app != nullptr) state->app->notify_exiting();
            return 0;
        case WM_CLOSE:
            notify(*state, window_event::CloseRequested{});
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            win32::close_web_view(*state);
            // The application forgets the window here and deletes it later, from its loop.
            notify(*state, window_event::Destroyed{});
            return 0;
        case WM_ERASEBKGND:
            // Until the web view covers it, the inside shows the page's colour, not the class's white.
            if (state->options.background) {
                const Color color = *state->options.background;
                RECT inside;
                GetClientRect(hwnd, &inside);
                HBRUSH brush = CreateSolidBrush(RGB(color.red, color.green, color.blue));
                FillRect(reinterpret_cast<HDC>(wparam), &inside, brush);
                DeleteObject(brush);
                return 1;
            }
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            state->hwnd = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

Result<HWND> live(const Window::Native& state) {
    if (state.hwnd == nullptr) return fail(Error::Category::state, "the window is closed");
    return state.hwnd;
}

Result<> place(HWND hwnd, int x, int y, int width, int height, UINT flags) {
    if (!SetWindowPos(hwnd, nullptr, x, y, width, height, flags | SWP_NOZORDER | SWP_NOACTIVATE))
        return std::unexpected(win32::last_error("SetWindowPos"));
    return {};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
    UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)))
        dpi_x = USER_DEFAULT_SCREEN_DPI;
    const RECT& r = info.rcMonitor;
    reinterpret_cast<std::vector<Monitor>*>(data)->push_back(
        Monitor{win32::to_utf8(info.szDevice), Position{r.left, r.top},
                Size{static_cast<std::uint32_t>(r.right - r.left),
                     static_cast<std::uint32_t>(r.bottom - r.top)},
                static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI});
    return TRUE;
}

}  // namespace

namespace backend {

Result<std::unique_ptr<Window>> create_window(App& app, WindowBuilder::Options options) {
    // Without a usable engine there is nothing to put in the window.
    if (auto engine = win32::load_web_engine(app); !engine) return std::unexpected(engine.error());

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = win32::guarded_procedure<handle_message>;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = window_class;
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected(win32::last_error("RegisterClassExW(window)"));

    std::unique_ptr<Window::Native, Window::NativeDeleter> native(new Window::Native);
    native->app = &app;
    native->label = options.label;
    native->start_url = options.start_page;
    native->min_logical_size = options.min_size;
    native->options = std::move(options);
    const WindowBuilder::Options& settings = native->options;
    Window::Native& state = *native;

    // Created hidden so that size and state are settled before the first paint.
    HWND hwnd = CreateWindowExW(0, window_class, win32::to_wide(settings.title).c_str(),
                                WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, instance, &state);
    if (hwnd == nullptr) return std::unexpected(win32::last_error("CreateWindowExW(window)"));
    state.hwnd = hwnd;
    auto window = std::make_unique<Window>(std::move(native));

    UINT dpi = dpi_of(hwnd);
    win32::set_window_icons(state, app.context().default_window_icon, dpi);
    follow_system_theme(hwnd);
    if (auto sized = window->set_inner_size(Size{static_cast<std::uint32_t>(to_device(settings.width, dpi)),
                                                 static_cast<std::uint32_t>(to_device(settings.height, dpi))});
        !sized)
        return std::unexpected(sized.error());
    // Still hidden: the facilities place it, and it is shown once, in place
    // (Window::show); its view comes after that (attach_view).
    if (settings.maximized) state.first_show = SW_SHOWMAXIMIZED;
    state.announce = true;
    return window;
}

Result<> attach_view(App& app, Window& window) {
    const std::string label = window.label();
    auto attached = win32::attach_web_view(app, window.native());
    // A window that will never have a page is not left on screen behind the
    // notice that says why; one the user closed meanwhile may be gone.
    if (!attached && app.window(label) == &window && window.native().hwnd != nullptr)
        ShowWindow(window.native().hwnd, SW_HIDE);
    return attached;
}

}  // namespace backend

void Window::NativeDeleter::operator()(Native* native) const { delete native; }

Window::Window(std::unique_ptr<Native, NativeDeleter> native) : native_(std::move(native)) {
    native_->owner = this;
}

Window::~Window() {
    if (native_ && native_->hwnd != nullptr) {
        // Torn down with the app: no notices to facilities that may be gone.
        HWND hwnd = std::exchange(native_->hwnd, nullptr);
        native_->app = nullptr;
        DestroyWindow(hwnd);
    }
}

const std::string& Window::label() const { return native_->label; }

Result<Size> Window::inner_size() const {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    RECT rect;
    if (!GetClientRect(*hwnd, &rect)) return std::unexpected(win32::last_error("GetClientRect"));
    return Size{static_cast<std::uint32_t>(rect.right - rect.left),
                static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

Result<Position> Window::outer_position() const {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    RECT rect;
    if (!GetWindowRect(*hwnd, &rect)) return std::unexpected(win32::last_error("GetWindowRect"));
    return Position{rect.left, rect.top};
}

Result<bool> Window::is_maximized() const {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (native_->first_show) return *native_->first_show == SW_SHOWMAXIMIZED;
    return IsZoomed(*hwnd) != FALSE;
}

Result<bool> Window::is_minimized() const {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (native_->first_show) return *native_->first_show == SW_SHOWMINIMIZED;
    return IsIconic(*hwnd) != FALSE;
}

Result<bool> Window::is_visible() const {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    return IsWindowVisible(*hwnd) != FALSE;
}

Result<bool> Window::is_decorated() const {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (native_->fullscreen) return (native_->saved_style & WS_CAPTION) == WS_CAPTION;
    return (GetWindowLongPtrW(*hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

Result<bool> Window::is_fullscreen() const {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    return native_->fullscreen;
}

Result<double> Window::scale_factor() const {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    return static_cast<double>(dpi_of(*hwnd)) / USER_DEFAULT_SCREEN_DPI;
}

Result<std::vector<Monitor>> Window::available_monitors() const {
    std::vector<Monitor> monitors;
    if (!EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors)))
        return std::unexpected(win32::last_error("EnumDisplayMonitors"));
    return monitors;
}

Result<> Window::set_decorations(bool decorated) {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (native_->fullscreen) {  // takes effect when full screen ends
        native_->saved_style = decorated ? (native_->saved_style | frame_styles)
                                         : (native_->saved_style & ~frame_styles);
        return {};
    }
    LONG_PTR style = GetWindowLongPtrW(*hwnd, GWL_STYLE);
    style = decorated ? (style | frame_styles) : (style & ~frame_styles);
    SetLastError(0);
    if (SetWindowLongPtrW(*hwnd, GWL_STYLE, style) == 0 && GetLastError() != 0)
        return std::unexpected(win32::last_error("SetWindowLongPtrW(GWL_STYLE)"));
    return place(*hwnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
}

Result<> Window::set_outer_position(Position position) {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    return place(*hwnd, position.x, position.y, 0, 0, SWP_NOSIZE);
}

Result<> Window::set_inner_size(Size size) {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    // A new size applies to the restored window.
    if (auto unmaximized = unmaximize(); !unmaximized) return unmaximized;
    auto outer = outer_for_client(*hwnd, SIZE{static_cast<LONG>(size.width), static_cast<LONG>(size.height)});
    if (!outer) return std::unexpected(outer.error());
    return place(*hwnd, 0, 0, outer->cx, outer->cy, SWP_NOMOVE);
}

// Before the first show, state changes only choose how the window will show:
// ShowWindow would put it on screen.
Result<> Window::maximize() {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (native_->first_show)
        native_->first_show = SW_SHOWMAXIMIZED;
    else
        ShowWindow(*hwnd, SW_MAXIMIZE);
    return {};
}

Result<> Window::unmaximize() {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (native_->first_show) {
        if (*native_->first_show == SW_SHOWMAXIMIZED) native_->first_show = SW_SHOWNORMAL;
    } else if (IsZoomed(*hwnd)) {
        ShowWindow(*hwnd, SW_RESTORE);
    }
    return {};
}

Result<> Window::minimize() {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (native_->first_show)
        native_->first_show = SW_SHOWMINIMIZED;
    else
        ShowWindow(*hwnd, SW_MINIMIZE);
    return {};
}

Result<> Window::unminimize() {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (native_->first_show) {
        if (*native_->first_show == SW_SHOWMINIMIZED) native_->first_show = SW_SHOWNORMAL;
    } else if (IsIconic(*hwnd)) {
        // SW_RESTORE brings back the size and maximised state from before minimising.
        ShowWindow(*hwnd, SW_RESTORE);
    }
    return {};
}

Result<> Window::set_fullscreen(bool fullscreen) {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    Native& state = *native_;
    if (fullscreen == state.fullscreen) return {};
    if (fullscreen) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        state.saved_placement.length = sizeof state.saved_placement;
        if (!GetWindowPlacement(*hwnd, &state.saved_placement))
            return std::unexpected(win32::last_error("GetWindowPlacement"));
        // Not shown yet: full screen ends in the state it was to show in, and starts as a normal window.
        if (state.first_show) {
            state.saved_placement.showCmd = static_cast<UINT>(*state.first_show);
            state.first_show = SW_SHOWNORMAL;
        }
        if (!GetMonitorInfoW(MonitorFromWindow(*hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
            return std::unexpected(win32::last_error("GetMonitorInfoW"));
        state.saved_style = GetWindowLongPtrW(*hwnd, GWL_STYLE);
        SetWindowLongPtrW(*hwnd, GWL_STYLE, state.saved_style & ~frame_styles);
        state.fullscreen = true;
        const RECT& r = monitor.rcMonitor;
        return place(*hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
    }
    SetWindowLongPtrW(*hwnd, GWL_STYLE, state.saved_style);
    state.fullscreen = false;
    // Both rectangles come from GetWindowPlacement, in its workspace coordinates.
    WINDOWPLACEMENT placement = state.saved_placement;
    if (state.first_show) {
        state.first_show = static_cast<int>(placement.showCmd);
        placement.showCmd = SW_HIDE;
    }
    if (!SetWindowPlacement(*hwnd, &placement))
        return std::unexpected(win32::last_error("SetWindowPlacement"));
    return place(*hwnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
}

Result<> Window::show() {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (auto first = std::exchange(native_->first_show, std::nullopt)) {
        // The size it will come back to when un-maximised must fit the screen too.
        if (!native_->fullscreen) fit_to_work_area(*hwnd);
        ShowWindow(*hwnd, *first);
        UpdateWindow(*hwnd);
        return {};
    }
    ShowWindow(*hwnd, SW_SHOW);
    return {};
}

Result<> Window::set_focus(const FocusRequest& request) {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    // Taken whatever happens next: a hand-over's permission is for this one request.
    FocusPermission permission = request.permission;
    if (native_->app != nullptr) {
        FocusPermission handed = native_->app->take_focus_permission();
        if (std::holds_alternative<std::monostate>(permission)) permission = std::move(handed);
    }
    const bool handed_over = std::holds_alternative<ForegroundHandedOver>(permission);
    if (!IsWindowVisible(*hwnd) || IsIconic(*hwnd) || GetForegroundWindow() == *hwnd) return {};
    if (SetForegroundWindow(*hwnd)) return {};
    // Refused at start-up (the user went on to another program): Windows
    // flashes the taskbar button instead, and that is the answer to keep.
    if (!handed_over) return fail(Error::Category::platform, "Windows kept the foreground for another program");
    // A later copy, started by the user to get this window, gave its right
    // to the foreground (AllowSetForegroundWindow); where Windows still
    // refuses, the process that got the last input may take it: a synthetic
    // press and release of the left Alt key makes it ours.
    INPUT keys[2]{};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_LMENU;
        key.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
        key.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
    }
    keys[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
    if (SetForegroundWindow(*hwnd)) return {};
    return fail(Error::Category::platform, "SetForegroundWindow refused the window");
}

Result<> Window::close() {
    auto hwnd = live(*native_);
    if (!hwnd) return std::unexpected(hwnd.error());
    if (!PostMessageW(*hwnd, WM_CLOSE, 0, 0)) return std::unexpected(win32::last_error("PostMessageW"));
    return {};
}

std::string Window::url() const {
    std::string address = win32::web_view_address(*native_);
    return address.empty() ? native_->start_url : address;
}

void Window::evaluate_script(std::string script, std::function<void(Result<std::string>)> done) {
    win32::run_script(*native_, script, std::move(done));
}

}  // namespace shell
