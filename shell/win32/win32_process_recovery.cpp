// Recovery from the engine's lost or hung processes.

#include <windows.h>

#include <string>

#include "win32_native.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {
namespace {

using Native = Window::Native;

// The view of the window, or of one of its popups, that `failed` is, while it is still shown.
ICoreWebView2* shown_view(Native& native, const ICoreWebView2* failed) {
    if (native.webview.get() == failed) return native.webview.get();
    for (const auto& popup : native.popups)
        if (popup->webview.get() == failed) return popup->webview.get();
    return nullptr;
}

// A view whose browser process has gone is dead: the window gets a new one,
// on the opening page again. A page whose renderer has gone or hangs is loaded
// again. Both from a task: never inside the engine's own event.
// Each view of the window (its popups' too) reports its own failure: only the
// window's own view rebuilds, and a popup's view goes with it (close_web_view).
HRESULT on_process_failed(Native& native, const ICoreWebView2* failed, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    App* app = native.app;
    if (app == nullptr) return S_OK;
    std::string label = native.label;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        app->post([app, label, failed] {
            Window* window = app->window(label);
            if (window == nullptr || window->native().rebuilds_left <= 0) return;
            if (window->native().webview.get() != failed) return;
            Native& state = window->native();
            --state.rebuilds_left;
            close_web_view(state);
            app->native().environment.reset();  // it went with its browser process
            (void)attach_web_view(*app, state);
        });
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
               kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        app->post([app, label, failed] {
            Window* window = app->window(label);
            if (window == nullptr || window->native().reloads_left <= 0) return;
            ICoreWebView2* view = shown_view(window->native(), failed);
            if (view == nullptr) return;
            --window->native().reloads_left;
            view->Reload();
        });
    }
    return S_OK;
}

}  // namespace

Result<> attach_process_recovery(Native& native, ICoreWebView2& view) {
    return subscribe<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
        view, &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler, "add_ProcessFailed",
        [state = &native, failed = &view](ICoreWebView2ProcessFailedEventArgs* args) {
            return on_process_failed(*state, failed, args);
        });
}

}  // namespace shell::win32
