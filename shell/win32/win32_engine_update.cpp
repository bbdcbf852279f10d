// A newer engine taken up while the program runs: the runtime updates itself
// beside a running program, whose views keep the old version until they are
// made again. They are, at a moment when the user loses nothing: every window
// with a view minimised, no popup open (a sign-in goes on in it) and no
// download under way. Each view comes back on the address it showed.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/local_pages.hpp"
#include "win32_native.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {
namespace {

struct Shown {
    std::string label;
    std::string address;
};

// Whether nothing in the windows that have views would be cut short.
bool nothing_in_progress(App& app) {
    App::Native& shared = app.native();
    if (shared.downloads_in_flight > 0) return false;
    bool any = false;
    for (const std::string& label : shared.engine_windows) {
        Window* window = app.window(label);
        if (window == nullptr || !window->native().webview) continue;
        const Window::Native& state = window->native();
        if (state.hwnd == nullptr || !IsIconic(state.hwnd) || !state.popups.empty()) return false;
        any = true;
    }
    return any;
}

// Each window gets a view of the new engine, on the address it showed.
void make_views_again(App& app, const std::vector<Shown>& shown) {
    for (const Shown& window_shown : shown) {
        Window* window = app.window(window_shown.label);
        if (window == nullptr || window->native().hwnd == nullptr) continue;
        Window::Native& state = window->native();
        if (!attach_web_view(app, state)) continue;
        const std::string start = local_pages(app.context().config).url(state.options.start_page);
        if (!window_shown.address.empty() && window_shown.address != start && state.webview)
            state.webview->Navigate(to_wide(window_shown.address).c_str());
    }
}

}  // namespace

Result<> watch_engine_updates(App& app, ICoreWebView2Environment& environment) {
    App* owner = &app;
    return subscribe<ICoreWebView2NewBrowserVersionAvailableEventHandler, IUnknown, ICoreWebView2Environment>(
        environment, &ICoreWebView2Environment::add_NewBrowserVersionAvailable,
        IID_ICoreWebView2NewBrowserVersionAvailableEventHandler, "add_NewBrowserVersionAvailable",
        [owner](IUnknown*) {
            // Views are closed from a task, never inside the engine's event.
            owner->post([owner] {
                owner->native().engine_update_waiting = true;
                take_engine_update(*owner);
            });
            return S_OK;
        });
}

void take_engine_update(App& app) {
    App::Native& shared = app.native();
    if (!shared.engine_update_waiting || !shared.environment || !nothing_in_progress(app)) return;
    shared.engine_update_waiting = false;

    std::vector<Shown> shown;
    for (const std::string& label : shared.engine_windows) {
        Window* window = app.window(label);
        if (window == nullptr || !window->native().webview) continue;
        shown.push_back({label, web_view_address(window->native())});
        close_web_view(window->native());
    }
    ComPtr<ICoreWebView2Environment> old = std::move(shared.environment);
    // The new version starts once the old browser process has gone
    // (ICoreWebView2Environment5); a runtime without the event starts it at once.
    ComPtr<ICoreWebView2Environment5> fifth;
    if (SUCCEEDED(old->QueryInterface(IID_ICoreWebView2Environment5, reinterpret_cast<void**>(fifth.put()))) &&
        fifth) {
        App* owner = &app;
        auto kept = std::make_shared<ComPtr<ICoreWebView2Environment5>>(fifth);
        auto exited = subscribe<ICoreWebView2BrowserProcessExitedEventHandler,
                                ICoreWebView2BrowserProcessExitedEventArgs, ICoreWebView2Environment>(
            *fifth.get(), &ICoreWebView2Environment5::add_BrowserProcessExited,
            IID_ICoreWebView2BrowserProcessExitedEventHandler, "add_BrowserProcessExited",
            [owner, shown, kept](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
                if (!*kept) return S_OK;  // once
                owner->post([owner, shown, kept] {
                    kept->reset();  // the old environment and this handler go
                    make_views_again(*owner, shown);
                });
                return S_OK;
            });
        if (exited) return;
    }
    old.reset();
    make_views_again(app, shown);
}

}  // namespace shell::win32
