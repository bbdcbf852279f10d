#pragma once
// Backend state of the Win32 shell, shared by the app and window sources.

#include <windows.h>
#include <WebView2.h>

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/recovery_budget.hpp"
#include "shell/unresponsive_question.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"
#include "shell/window.hpp"
#include "win32_webview2.hpp"

struct shell::App::Native {
    App* app = nullptr;
    // The web engine needs a single-threaded apartment on the main thread.
    win32::ComApartment com;
    // Message-only window that runs posted tasks on the main thread.
    HWND dispatcher = nullptr;
    DWORD main_thread = GetCurrentThreadId();  // the state is made on the main thread
    // The library that starts the engine and its environment, shared by all windows.
    std::optional<win32::WebView2Engine> engine;
    win32::ComPtr<ICoreWebView2Environment> environment;
    // A newer engine is installed and waits for a quiet moment (win32_engine_update.cpp),
    // which no download under way may be cut by; the windows whose views it replaces.
    bool engine_update_waiting = false;
    int downloads_in_flight = 0;
    std::vector<std::string> engine_windows;

    Native() = default;
    ~Native();
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
};

namespace shell::win32 {

// A new-window request the engine holds open with a deferral until the hook
// has answered it from the window's message queue. One never answered (the
// window went first) is refused as it goes.
class PendingNewWindow {
public:
    PendingNewWindow(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args,
                     ComPtr<ICoreWebView2Deferral> deferral, std::string target, WindowFeatures features)
        : args_(std::move(args)),
          deferral_(std::move(deferral)),
          target_(std::move(target)),
          features_(features) {}
    ~PendingNewWindow() { answer(false); }
    PendingNewWindow(PendingNewWindow&&) = default;
    PendingNewWindow& operator=(PendingNewWindow&&) = delete;
    PendingNewWindow(const PendingNewWindow&) = delete;
    PendingNewWindow& operator=(const PendingNewWindow&) = delete;

    [[nodiscard]] const std::string& target() const noexcept { return target_; }
    [[nodiscard]] const WindowFeatures& features() const noexcept { return features_; }
    // Handled with no new window set: the engine opens none.
    void answer(bool allow) {
        if (!deferral_) return;
        if (!allow && args_) args_->put_Handled(TRUE);
        deferral_->Complete();
        deferral_.reset();
        args_.reset();
    }
    // The engine opens the page in `view`, a view of the shell's own.
    void open_in(ICoreWebView2& view) {
        if (!deferral_) return;
        if (args_) args_->put_NewWindow(&view);
        answer(true);
    }

private:
    ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args_;
    ComPtr<ICoreWebView2Deferral> deferral_;
    std::string target_;
    WindowFeatures features_;
};

// A notice to serve under the address it stands in for, so that it takes
// that address's history entry instead of adding one of its own.
struct PendingNotice {
    std::string address;  // the view's address for it, without a fragment
    std::string page;     // the notice's document
    std::string content_security_policy;
};

// Posted to a shell window: answer the oldest pending new-window request.
inline constexpr UINT new_window_message = WM_APP + 2;

// A popup the new-window hook allowed, in a window of the shell's own rather
// than the engine's, so that its navigations keep to its opener's rules.
struct Popup {
    Window::Native* opener = nullptr;  // the shell window that owns it, whose rules and hooks it follows
    HWND hwnd = nullptr;               // null once the popup window is gone
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    bool shown_page = false;  // a page other than the empty one has started to show
    win32::UniqueIcon big_icon;
    win32::UniqueIcon small_icon;
};

}  // namespace shell::win32

struct shell::Window::Native {
    App* app = nullptr;
    Window* owner = nullptr;  // set by the Window that wraps this state
    HWND hwnd = nullptr;      // null once the native window is gone
    // Off while the window is built: the application learns of it only afterwards.
    bool announce = false;
    std::string label;
    std::string start_url;
    // Start page, hooks and engine settings the window was built with.
    WindowBuilder::Options options;
    win32::ComPtr<ICoreWebView2Controller> controller;
    win32::ComPtr<ICoreWebView2> webview;
    std::optional<std::pair<double, double>> min_logical_size;
    bool fullscreen = false;
    // Frame and placement to return to when full screen ends.
    LONG_PTR saved_style = 0;
    WINDOWPLACEMENT saved_placement{};
    win32::UniqueIcon big_icon;
    win32::UniqueIcon small_icon;
    // New-window requests waiting for their answer, oldest first: the
    // window's own and its popups'.
    std::deque<win32::PendingNewWindow> new_windows;
    // Popups opened from the window or from its popups (win32_navigation.cpp).
    std::list<std::shared_ptr<win32::Popup>> popups;
    // Until the window is first shown: how it will show (SW_SHOWNORMAL,
    // SW_SHOWMAXIMIZED), so that it appears once, already in place.
    std::optional<int> first_show = SW_SHOWNORMAL;
    // Recoveries from the engine's lost processes within a stretch of time: a
    // page that fails on every load is not reloaded for ever, while a failure
    // next week is recovered like one today (win32_process_recovery.cpp).
    std::optional<RecoveryBudget> render_recoveries;
    std::optional<RecoveryBudget> browser_recoveries;
    // The notice in the window where no view could be brought back.
    HWND failure_panel = nullptr;
    // A page that does not respond, and the question about it while it is up.
    std::optional<UnresponsiveQuestion> unresponsive;
    HWND unresponsive_panel = nullptr;
    UINT_PTR unresponsive_timer = 0;
    // A notice of the shell's that the view's next load of its address is to
    // be answered with (win32_connection_notice.cpp): set as the view loads
    // that address again, gone with that one document or when the load ends.
    std::optional<win32::PendingNotice> pending_notice;
};

namespace shell::win32 {

// The engine's failure `result` at `what`, as an engine error.
[[nodiscard]] Error engine_error(HRESULT result, std::string_view what);

// Text the engine handed out, as UTF-8.
[[nodiscard]] inline std::string text_of(const CoString& text) { return to_utf8(text.get()); }

// A handler of a view's event: sender and arguments.
template <class Handler, class Args>
using EventCallback = Callback<Handler, ICoreWebView2*, Args*>;

// Has `on_event` answer an event of `source` (a view, an environment, a
// download) for the source's life, through `add`, the source's add_ method for
// it (`what` names it in the error). `on_event` takes the event's arguments,
// or its sender and arguments; Sender is the sender's type, Args the
// arguments' (IUnknown for an event that carries none, answered in any case;
// other events that come without arguments are answered S_OK). `token`, where
// given, receives the registration, for a handler that removes itself.
template <class Handler, class Args, class Sender = ICoreWebView2, class Source, class Add, class OnEvent>
Result<> subscribe(Source& source, Add add, const IID& handler_iid, std::string_view what, OnEvent on_event,
                   EventRegistrationToken* token = nullptr) {
    auto handler = Callback<Handler, Sender*, Args*>::make(handler_iid, [on_event](Sender* sender, Args* args) -> HRESULT {
        if constexpr (std::is_invocable_v<OnEvent&, Sender*, Args*>) {
            return on_event(sender, args);
        } else {
            if constexpr (!std::is_same_v<Args, IUnknown>) {
                if (args == nullptr) return S_OK;
            }
            return on_event(args);
        }
    });
    EventRegistrationToken registration{};
    if (HRESULT r = (source.*add)(handler.get(), token != nullptr ? token : &registration); FAILED(r))
        return std::unexpected(engine_error(r, what));
    return {};
}

// The window procedure `Handle` with no exception unwinding into the system's
// dispatch: the message then gets the system's default answer.
template <LRESULT (*Handle)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK guarded_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        return Handle(hwnd, message, wparam, lparam);
    } catch (...) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// Gives the window its large and small icons at `dpi` (again when its DPI changes).
void set_window_icons(Window::Native& state, const std::vector<Image>& images, UINT dpi);
// The same for any window of the shell's, which keeps its icons in the two slots.
void set_window_icons(HWND hwnd, UniqueIcon& big_icon, UniqueIcon& small_icon, const std::vector<Image>& images,
                      UINT dpi);
// The title bar and frame in the mode the user chose for applications.
void follow_system_theme(HWND hwnd);
// Whether WM_SETTINGCHANGE's `lparam` says the applications' colour mode changed.
[[nodiscard]] bool is_theme_change(LPARAM lparam);

}  // namespace shell::win32
