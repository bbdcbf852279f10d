// Recovery from the engine's lost or hung processes, within a budget per
// stretch of time; past it, and when a new view cannot be made, the window
// says so with the program's failure notice rather than a blank or dead view.
// A page that does not respond is waited for, and the user decides.

#include <windows.h>

#include <string>

#include "shell/local_pages.hpp"
#include "shell/notice_pages.hpp"
#include "win32_native.hpp"
#include "win32_panel.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {
namespace {

using Native = Window::Native;
using Clock = RecoveryBudget::Clock;

constexpr int button_wait = 1;
constexpr int button_reload = 2;
constexpr int button_rebuild = 3;

void rebuild(App& app, const std::string& label);

// Where there is no view to show the notice in: a native one fills the window,
// and its button tries a new view again.
void show_failure_panel(App& app, Native& native) {
    if (native.failure_panel != nullptr || native.hwnd == nullptr) return;
    const InterfaceTexts& texts = app.context().config.texts;
    native.failure_panel =
        open_panel(native.hwnd, true, "", texts.page_failed_title, texts.page_failed_explanation,
                   {{texts.page_failed_reload, button_rebuild}}, [app = &app, label = native.label](int) {
                       Window* window = app->window(label);
                       if (window == nullptr) return;
                       Native& state = window->native();
                       if (state.failure_panel != nullptr) DestroyWindow(std::exchange(state.failure_panel, nullptr));
                       rebuild(*app, label);
                   });
}

// A view whose browser process has gone is dead: the window gets a new one, on the opening page again.
void rebuild(App& app, const std::string& label) {
    Window* window = app.window(label);
    if (window == nullptr) return;
    Native& state = window->native();
    close_web_view(state);
    app.native().environment.reset();  // it went with its browser process
    if (!attach_web_view(app, state)) {
        close_web_view(state);
        show_failure_panel(app, state);
    }
}

void close_question(Native& native) {
    if (native.unresponsive_timer != 0 && native.hwnd != nullptr) KillTimer(native.hwnd, native.unresponsive_timer);
    native.unresponsive_timer = 0;
    if (native.unresponsive_panel != nullptr) DestroyWindow(std::exchange(native.unresponsive_panel, nullptr));
}

void schedule_question(Native& native);

void ask(Native& native) {
    const InterfaceTexts& texts = native.app->context().config.texts;
    App* app = native.app;
    native.unresponsive_panel = open_panel(
        native.hwnd, false, native.app->context().config.product_name, texts.unresponsive_title,
        texts.unresponsive_message, {{texts.unresponsive_wait, button_wait}, {texts.unresponsive_reload, button_reload}},
        [app, label = native.label](int button) {
            Window* window = app->window(label);
            if (window == nullptr) return;
            Native& state = window->native();
            close_question(state);
            if (button == button_reload) {
                state.unresponsive->reload();
                if (state.webview) state.webview->Reload();
                return;
            }
            state.unresponsive->wait(Clock::now());
            schedule_question(state);
        });
}

// Runs when the question is due; the window is found from its handle.
void CALLBACK on_question_due(HWND hwnd, UINT, UINT_PTR timer, DWORD) {
    KillTimer(hwnd, timer);
    auto* native = reinterpret_cast<Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (native == nullptr || !native->unresponsive || native->unresponsive_timer != timer) return;
    native->unresponsive_timer = 0;
    if (native->unresponsive->ask(Clock::now()))
        ask(*native);
    else
        schedule_question(*native);
}

void schedule_question(Native& native) {
    if (native.unresponsive_timer != 0) KillTimer(native.hwnd, std::exchange(native.unresponsive_timer, 0));
    auto due = native.unresponsive->due_at();
    if (!due || native.hwnd == nullptr) return;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    static UINT_PTR next_timer = 0x5e00;
    native.unresponsive_timer = SetTimer(native.hwnd, ++next_timer, UINT(std::max<long long>(USER_TIMER_MINIMUM, wait)),
                                         on_question_due);
}

// The engine repeats its report every few seconds while the page is busy. A
// script it runs in the page completes once the page responds again, which
// takes the question away.
void unresponsive(Native& native) {
    const bool waiting = native.unresponsive->due_at() || native.unresponsive->asked();
    native.unresponsive->unresponsive(Clock::now());
    if (waiting) return;
    schedule_question(native);
    App* app = native.app;
    run_script(native, "0", [app, label = native.label](Result<std::string> answered) {
        Window* window = app->window(label);
        if (!answered || window == nullptr) return;
        Native& state = window->native();
        (void)state.unresponsive->responsive();
        close_question(state);
    });
}

// The view of the window, or of one of its popups, that `failed` is, while
// it is still shown, and the popup it belongs to (none for the window's own).
std::pair<ICoreWebView2*, Popup*> shown_view(Native& native, const ICoreWebView2* failed) {
    if (native.webview.get() == failed) return {native.webview.get(), nullptr};
    for (const auto& popup : native.popups)
        if (popup->webview.get() == failed) return {popup->webview.get(), popup.get()};
    return {nullptr, nullptr};
}

// Each view of the window (its popups' too) reports its own failure, and the
// window's budgets cover them all. Only the window's own view rebuilds after
// its browser process is lost (a popup's view goes with it, see
// close_web_view) and asks about an unresponsive page; a popup whose renderer
// is lost past the budget closes rather than stay dead.
HRESULT on_process_failed(Native& native, const ICoreWebView2* failed, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    App* app = native.app;
    if (app == nullptr) return S_OK;
    std::string label = native.label;
    // Each from a task: never inside the engine's own event.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        app->post([app, label, failed] {
            Window* window = app->window(label);
            if (window == nullptr || window->native().webview.get() != failed) return;
            Native& state = window->native();
            close_question(state);
            if (state.browser_recoveries->spend(Clock::now())) {
                rebuild(*app, label);
            } else {
                close_web_view(state);
                show_failure_panel(*app, state);
            }
        });
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        app->post([app, label, failed] {
            Window* window = app->window(label);
            if (window == nullptr) return;
            Native& state = window->native();
            auto [view, popup] = shown_view(state, failed);
            if (view == nullptr) return;
            if (popup == nullptr) {
                close_question(state);
                state.unresponsive->reload();
            }
            if (state.render_recoveries->spend(Clock::now())) {
                view->Reload();
                return;
            }
            if (popup != nullptr) {
                if (popup->hwnd != nullptr) PostMessageW(popup->hwnd, WM_CLOSE, 0, 0);
                return;
            }
            // In place of the page the view had shown; where it had shown none, the start page.
            std::string page = web_view_address(state);
            if (page.empty() || page == "about:blank")
                page = local_pages(app->context().config).url(state.options.start_page);
            show_notice(state, failure_notice_page, page);
        });
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        app->post([app, label, failed] {
            Window* window = app->window(label);
            if (window != nullptr && window->native().webview && window->native().webview.get() == failed)
                unresponsive(window->native());
        });
    }
    return S_OK;
}

}  // namespace

Result<> attach_process_recovery(Native& native, ICoreWebView2& view) {
    // Kept across the views a window gets: the budget is the window's.
    const RecoverySettings& settings = native.app->recovery_settings();
    if (!native.render_recoveries) native.render_recoveries.emplace(settings.recoveries, settings.recovery_stretch);
    if (!native.browser_recoveries) native.browser_recoveries.emplace(settings.recoveries, settings.recovery_stretch);
    if (!native.unresponsive) native.unresponsive.emplace(settings.unresponsive_question_after);
    return subscribe<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
        view, &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler, "add_ProcessFailed",
        [state = &native, failed = &view](ICoreWebView2ProcessFailedEventArgs* args) {
            return on_process_failed(*state, failed, args);
        });
}

}  // namespace shell::win32
