// Navigations and new windows of a shell window's view and of its popups, on
// WebView2. NavigationStarting comes for top-level navigations only, first
// loads and each redirect alike, before the request leaves: the rules judge
// it there. The hook answers for a target they allow at once; a refused
// target is cancelled and put to the hook afterwards, which hands it on. Popups are views of the shell's own in windows of the shell's own
// (the engine's popup window takes no handlers), under the same rules.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/win32/dpi.hpp"
#include "shell/win32/error.hpp"
#include "shell/win32/text.hpp"
#include "win32_native.hpp"
#include "win32_navigation.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {
namespace {

using Native = Window::Native;

constexpr wchar_t popup_class[] = L"shell-popup";

// A popup that has shown nothing has nothing left to show once its
// navigation is cancelled. Closed from its queue, after the engine's event.
void close_if_empty(Popup* popup) {
    if (popup != nullptr && !popup->shown_page && popup->hwnd != nullptr) PostMessageW(popup->hwnd, WM_CLOSE, 0, 0);
}

// Whether the window's rules and hook stop a navigation to `uri`; a refused
// target is put to the hook afterwards, to be handed on.
bool stopped(Native& opener, const CoString& uri) {
    // A target that does not parse goes ahead.
    auto url = Url::parse(text_of(uri));
    if (!url) return false;
    const bool allowed = opener.options.navigation_rules->allows(*url);
    // Nothing the rules allow is handed out: the hook answers for it here, while the engine waits.
    if (allowed && (!opener.options.navigation || opener.options.navigation(*url))) return false;
    // The hook hands a refused target to the system, whose handlers may show
    // dialogs or run message loops of their own: not inside the engine's
    // event, which WebView2 does not support, but from a task after it.
    if (App* app = opener.app; app != nullptr && !allowed) {
        app->post([app, label = opener.label, target = *url] {
            Window* window = app->window(label);
            if (window != nullptr && window->native().options.navigation)
                (void)window->native().options.navigation(target);
        });
    }
    return true;
}

// What the view of `opener`, or of `popup` when given, does about a navigation.
HRESULT on_navigation_starting(Native& opener, Popup* popup, ICoreWebView2NavigationStartingEventArgs* args) {
    CoString uri;
    if (FAILED(args->get_Uri(uri.put())) || !stopped(opener, uri)) return S_OK;
    args->put_Cancel(TRUE);
    close_if_empty(popup);
    return S_OK;
}

// A page or one of its frames opens another program's scheme (tel:,
// ms-settings:): judged as a top-level navigation is, instead of the engine's
// own prompt. A frame's navigation raises no NavigationStarting.
HRESULT on_external_scheme(Native& opener, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
    CoString uri;
    if (SUCCEEDED(args->get_Uri(uri.put())) && stopped(opener, uri)) args->put_Cancel(TRUE);
    return S_OK;
}

// Where the runtime has the event (ICoreWebView2_18); older ones keep their prompt.
Result<> follow_external_schemes(Native& opener, ICoreWebView2& view) {
    ComPtr<ICoreWebView2_18> eighteenth;
    if (FAILED(view.QueryInterface(IID_ICoreWebView2_18, reinterpret_cast<void**>(eighteenth.put()))) || !eighteenth)
        return {};
    return subscribe<ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                     ICoreWebView2LaunchingExternalUriSchemeEventArgs>(
        *eighteenth.get(), &ICoreWebView2_18::add_LaunchingExternalUriScheme,
        IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler, "add_LaunchingExternalUriScheme",
        [state = &opener](ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
            return on_external_scheme(*state, args);
        });
}

bool new_window_allowed(Native& native, const PendingNewWindow& pending) {
    auto url = Url::parse(pending.target());
    return url && native.options.new_window &&
           native.options.new_window(std::move(*url), pending.features()) == NewWindowAnswer::allow;
}

// What the page asked window.open() for, in its own (CSS) pixels.
WindowFeatures features_of(ICoreWebView2NewWindowRequestedEventArgs& args) {
    WindowFeatures features;
    ComPtr<ICoreWebView2WindowFeatures> asked;
    if (FAILED(args.get_WindowFeatures(asked.put())) || !asked) return features;
    BOOL has = FALSE;
    UINT32 first = 0;
    UINT32 second = 0;
    if (SUCCEEDED(asked->get_HasPosition(&has)) && has && SUCCEEDED(asked->get_Left(&first)) &&
        SUCCEEDED(asked->get_Top(&second))) {
        // Beyond INT32_MAX the engine gives UINT32_MAX: far off every screen either way.
        features.x = static_cast<std::int32_t>(std::min<UINT32>(first, INT32_MAX));
        features.y = static_cast<std::int32_t>(std::min<UINT32>(second, INT32_MAX));
    }
    if (SUCCEEDED(asked->get_HasSize(&has)) && has && SUCCEEDED(asked->get_Width(&first)) &&
        SUCCEEDED(asked->get_Height(&second))) {
        features.width = first;
        features.height = second;
    }
    return features;
}

HRESULT on_new_window(Native& opener, ICoreWebView2NewWindowRequestedEventArgs* args) {
    CoString uri;
    args->get_Uri(uri.put());
    std::string target = uri.empty() ? "about:blank" : text_of(uri);
    // The hook may hand the address to the system, which can run a message
    // loop of its own: it runs from the window's queue while the engine holds
    // the request open, not inside the engine's event.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (opener.hwnd != nullptr && SUCCEEDED(args->GetDeferral(deferral.put())) && deferral) {
        opener.new_windows.emplace_back(ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args),
                                        std::move(deferral), std::move(target), features_of(*args));
        // Not posted: refused as it goes.
        if (!PostMessageW(opener.hwnd, new_window_message, 0, 0)) opener.new_windows.pop_back();
        return S_OK;
    }
    // Refused: no window of the engine's may open outside the rules.
    args->put_Handled(TRUE);
    return S_OK;
}

Result<> add_handlers(Native& opener, const std::shared_ptr<Popup>& popup, ICoreWebView2& view) {
    std::weak_ptr<Popup> weak = popup;
    Native* state = &opener;
    const bool is_popup = popup != nullptr;
    auto navigating = subscribe<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(
        view, &ICoreWebView2::add_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
        "add_NavigationStarting", [state, weak, is_popup](ICoreWebView2NavigationStartingEventArgs* args) {
            auto popup = weak.lock();
            if (is_popup && !popup) return S_OK;
            return on_navigation_starting(*state, popup.get(), args);
        });
    if (!navigating) return navigating;
    auto new_window = subscribe<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>(
        view, &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
        "add_NewWindowRequested",
        [state](ICoreWebView2NewWindowRequestedEventArgs* args) { return on_new_window(*state, args); });
    if (!new_window) return new_window;
    if (auto external = follow_external_schemes(opener, view); !external || !is_popup) return external;

    // What the engine shows once a navigation commits; the first empty page is nothing.
    auto loading = subscribe<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2ContentLoadingEventArgs>(
        view, &ICoreWebView2::add_ContentLoading, IID_ICoreWebView2ContentLoadingEventHandler, "add_ContentLoading",
        [weak](ICoreWebView2ContentLoadingEventArgs*) {
            auto popup = weak.lock();
            CoString source;
            if (popup && popup->webview && SUCCEEDED(popup->webview->get_Source(source.put())) &&
                text_of(source) != "about:blank")
                popup->shown_page = true;
            return S_OK;
        });
    if (!loading) return loading;
    // The page closed its own window (window.close()).
    return subscribe<ICoreWebView2WindowCloseRequestedEventHandler, IUnknown>(
        view, &ICoreWebView2::add_WindowCloseRequested, IID_ICoreWebView2WindowCloseRequestedEventHandler,
        "add_WindowCloseRequested", [weak](IUnknown*) {
            if (auto popup = weak.lock(); popup && popup->hwnd != nullptr) PostMessageW(popup->hwnd, WM_CLOSE, 0, 0);
            return S_OK;
        });
}

// The popup's title follows its page's, the opener's where the page has none.
// Without the event (an engine that refuses it) the opener's title stays.
void follow_title(const std::shared_ptr<Popup>& popup, ICoreWebView2& view) {
    std::weak_ptr<Popup> weak = popup;
    (void)subscribe<ICoreWebView2DocumentTitleChangedEventHandler, IUnknown>(
        view, &ICoreWebView2::add_DocumentTitleChanged, IID_ICoreWebView2DocumentTitleChangedEventHandler,
        "add_DocumentTitleChanged", [weak](ICoreWebView2* sender, IUnknown*) {
            auto popup = weak.lock();
            CoString title;
            if (!popup || popup->hwnd == nullptr || popup->opener == nullptr || sender == nullptr ||
                FAILED(sender->get_DocumentTitle(title.put())))
                return S_OK;
            const std::wstring text = title.empty() ? to_wide(popup->opener->options.title) : std::wstring(title.get());
            SetWindowTextW(popup->hwnd, text.c_str());
            return S_OK;
        });
}

void close_view(Popup& popup) {
    popup.webview.reset();
    if (popup.controller) {
        popup.controller->Close();
        popup.controller.reset();
    }
}

// Forgets the popup: its window is gone or going.
void forget(Popup& popup) {
    close_view(popup);
    if (Native* opener = popup.opener) {
        popup.opener = nullptr;
        std::erase_if(opener->popups, [&](const std::shared_ptr<Popup>& held) { return held.get() == &popup; });
    }
}

LRESULT handle_popup_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    auto* popup = reinterpret_cast<Popup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (popup == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_SIZE: {
            // Hidden while minimised, as the window's own view, so the engine can throttle the page.
            if (!popup->controller) break;
            const BOOL shown = wparam == SIZE_MINIMIZED ? FALSE : TRUE;
            BOOL visible = FALSE;
            if (FAILED(popup->controller->get_IsVisible(&visible)) || visible != shown) {
                popup->controller->put_IsVisible(shown);
                set_memory_target(popup->webview.get(), shown != FALSE);
            }
            RECT client;
            if (shown && GetClientRect(hwnd, &client)) popup->controller->put_Bounds(client);
            break;
        }
        case WM_DPICHANGED: {
            if (popup->opener != nullptr && popup->opener->app != nullptr)
                set_window_icons(hwnd, popup->big_icon, popup->small_icon,
                                 popup->opener->app->context().default_window_icon, LOWORD(wparam));
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETTINGCHANGE:
            if (is_theme_change(lparam)) follow_system_theme(hwnd);
            break;
        case WM_MOVE:
            if (popup->controller) popup->controller->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
            if (popup->controller) popup->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_NCDESTROY: {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            popup->hwnd = nullptr;
            forget(*popup);  // may delete `popup`
            return DefWindowProcW(hwnd, message, wparam, lparam);
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Where a popup goes and how large it is: what the page asked for, in its
// pixels at the opener's scale, the client area at least 100 pixels a side
// (the engine's floor), and all of the window on the opener's monitor's work
// area. What it did not ask for: 800 by 600, placed by the system.
struct PopupFrame {
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = 0;
    int height = 0;
};

PopupFrame popup_frame(HWND opener, const WindowFeatures& features, DWORD style) {
    const UINT dpi = window_dpi(opener);
    const auto scaled = [dpi](std::int64_t value) { return value * dpi / 96; };
    // Past any screen's size before scaling, so the frame's arithmetic stays in range.
    const auto side = [&](std::optional<std::uint32_t> asked, std::uint32_t otherwise) {
        return static_cast<LONG>(scaled(std::clamp<std::uint32_t>(asked.value_or(otherwise), 100, 1 << 16)));
    };
    RECT frame{0, 0, side(features.width, 800), side(features.height, 600)};
    adjust_window_rect_for_dpi(frame, style, 0, dpi);
    PopupFrame out{CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(opener, MONITOR_DEFAULTTONEAREST), &monitor)) return out;
    const RECT& work = monitor.rcWork;
    out.width = std::min<int>(out.width, work.right - work.left);
    out.height = std::min<int>(out.height, work.bottom - work.top);
    if (features.x && features.y) {
        out.x = static_cast<int>(std::clamp<std::int64_t>(scaled(*features.x), work.left, work.right - out.width));
        out.y = static_cast<int>(std::clamp<std::int64_t>(scaled(*features.y), work.top, work.bottom - out.height));
    }
    return out;
}

// Opens the allowed request in a popup of the shell's: a window and a view
// of its own, given to the engine once the view is there. Until then the
// request stays open; a popup that cannot be made is refused.
void open_popup(Native& opener, PendingNewWindow pending) {
    App::Native& shared = opener.app->native();
    if (!shared.environment || opener.hwnd == nullptr) return;  // refused as `pending` goes
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = guarded_procedure<handle_popup_message>;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = popup_class;
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;

    auto popup = std::make_shared<Popup>();
    popup->opener = &opener;
    // Owned by the opener's window: above it, and gone with it.
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    const PopupFrame frame = popup_frame(opener.hwnd, pending.features(), style);
    // Named from the start (Alt+Tab, screen readers): the opener's title until the page has its own.
    popup->hwnd = CreateWindowExW(0, popup_class, to_wide(opener.options.title).c_str(), style & ~WS_VISIBLE, frame.x,
                                  frame.y, frame.width, frame.height, opener.hwnd, nullptr, instance, popup.get());
    if (popup->hwnd == nullptr) return;
    opener.popups.push_back(popup);
    set_window_icons(popup->hwnd, popup->big_icon, popup->small_icon, opener.app->context().default_window_icon,
                     window_dpi(popup->hwnd));
    follow_system_theme(popup->hwnd);
    ShowWindow(popup->hwnd, SW_SHOWNORMAL);

    auto request = std::make_shared<PendingNewWindow>(std::move(pending));
    std::weak_ptr<Popup> weak = popup;
    auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                            ICoreWebView2Controller*>::
        make(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
             [weak, request](HRESULT result, ICoreWebView2Controller* controller) {
                 auto popup = weak.lock();
                 if (!popup || popup->hwnd == nullptr || popup->opener == nullptr) {
                     if (controller != nullptr) controller->Close();
                     return S_OK;  // the popup went first: refused as `request` goes
                 }
                 ComPtr<ICoreWebView2> view;
                 if (FAILED(result) || controller == nullptr || FAILED(controller->get_CoreWebView2(view.put())) ||
                     !view) {
                     DestroyWindow(popup->hwnd);
                     return S_OK;
                 }
                 popup->controller = ComPtr<ICoreWebView2Controller>::share(controller);
                 popup->webview = view;
                 // Set up as the window's own view, before the engine has it (NewWindow).
                 if (!add_handlers(*popup->opener, popup, *view.get()) ||
                     !configure_view(*popup->opener, *view.get())) {
                     DestroyWindow(popup->hwnd);
                     return S_OK;
                 }
                 follow_title(popup, *view.get());
                 RECT client;
                 if (GetClientRect(popup->hwnd, &client)) controller->put_Bounds(client);
                 controller->put_IsVisible(IsIconic(popup->hwnd) ? FALSE : TRUE);
                 request->open_in(*view.get());
                 return S_OK;
             });
    if (FAILED(shared.environment->CreateCoreWebView2Controller(popup->hwnd, handler.get())))
        DestroyWindow(popup->hwnd);
}

}  // namespace

Result<> attach_navigation(Native& native, ICoreWebView2& view) { return add_handlers(native, nullptr, view); }

void answer_new_window(Native& native) {
    if (native.new_windows.empty()) return;
    // Off the list before the hook runs: it may pump messages that answer the next one.
    PendingNewWindow pending = std::move(native.new_windows.front());
    native.new_windows.pop_front();
    if (new_window_allowed(native, pending)) open_popup(native, std::move(pending));
    else pending.answer(false);
}

void close_popups(Native& native) {
    // Each window's end forgets its popup; the list is copied first.
    auto popups = native.popups;
    for (const auto& popup : popups) {
        close_view(*popup);
        if (popup->hwnd != nullptr) DestroyWindow(popup->hwnd);
        popup->opener = nullptr;
    }
    native.popups.clear();
}

}  // namespace shell::win32
