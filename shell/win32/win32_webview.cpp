// The WebView2 engine in a shell window: starting the runtime, creating the
// controller that fills the window, and wiring the rooms that answer the
// engine's events: win32_navigation.cpp (navigations and new windows),
// win32_local_pages.cpp, win32_bridge.cpp, win32_process_recovery.cpp and
// win32_downloads.cpp.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "shell/local_pages.hpp"
#include "shell/win32/error.hpp"
#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"
#include "win32_native.hpp"
#include "win32_navigation.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {

Error engine_error(HRESULT result, std::string_view what) {
    Error error = error_from_hresult(result, what);
    error.category = Error::Category::engine;
    return error;
}

namespace {

using Native = Window::Native;

// How long the runtime may take to start and give the window its controller.
constexpr auto creation_limit = std::chrono::seconds(60);

// The user closed the window before its view was there: an end, not a failure.
std::unexpected<Error> closed_during_creation() {
    return fail(Error::Category::cancelled, "the window was closed while its web view was created");
}

// Runs the thread's messages until `done` holds, the time runs out or the
// application is ending (its quit message is put back for the main loop).
Result<> pump_until(const bool& done, std::string_view what) {
    const auto deadline = std::chrono::steady_clock::now() + creation_limit;
    MSG message;
    while (!done) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(Error::Category::engine, std::string(what) + " timed out");
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        while (!done && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return fail(Error::Category::cancelled, "the application ended while " + std::string(what));
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return {};
}

// One asynchronous creation: its outcome, and whether it is over.
template <class T>
struct Creation {
    bool done = false;
    HRESULT outcome = E_FAIL;
    ComPtr<T> result;

    void finish(HRESULT answer, T* object) {
        if (done) {  // after a time-out nobody wants it
            return;
        }
        outcome = SUCCEEDED(answer) && object == nullptr ? E_POINTER : answer;
        if (SUCCEEDED(outcome)) result = ComPtr<T>::share(object);
        done = true;
    }
};

// The runtime's environment, started once per application with the
// application's user-data folder.
Result<ICoreWebView2Environment*> ensure_environment(App& app) {
    App::Native& shared = app.native();
    if (shared.environment) return shared.environment.get();

    if (auto loaded = load_web_engine(app); !loaded) return std::unexpected(loaded.error());
    auto base = local_app_data_folder();
    if (!base) return std::unexpected(base.error());
    std::filesystem::path user_data = *base / to_wide(app.context().config.identifier);

    // Shared with the handler: a late answer after a time-out finds it still there.
    auto creation = std::make_shared<Creation<ICoreWebView2Environment>>();
    auto handler = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                            ICoreWebView2Environment*>::
        make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, [creation](HRESULT result, ICoreWebView2Environment* environment) {
            creation->finish(result, environment);
            return S_OK;
        });
    // The engine's menus, dialogs and Accept-Language in the program's language, not the system's.
    auto options = make_environment_options(app.context().config.interface_language);
    HRESULT started = shared.engine->create_environment(user_data, options.get(), handler.get());
    if (FAILED(started))
        return std::unexpected(engine_error(started, "starting the WebView2 runtime " + shared.engine->version()));
    auto waited = pump_until(creation->done, "starting the WebView2 runtime");
    creation->done = true;
    if (!waited) return std::unexpected(waited.error());
    if (FAILED(creation->outcome)) return std::unexpected(engine_error(creation->outcome, "starting the WebView2 runtime"));
    shared.environment = std::move(creation->result);
    // Without the event the new version waits for the next start, as before.
    (void)watch_engine_updates(app, *shared.environment.get());
    return shared.environment.get();
}

// The window's own view: its navigations, then what every view of it has,
// then the no-connection notice (popups keep the engine's own error page).
Result<> configure(Native& native) {
    ICoreWebView2& view = *native.webview.get();
    if (auto attached = attach_navigation(native, view); !attached) return attached;
    if (auto configured = configure_view(native, view); !configured) return configured;
    return attach_connection_notice(native, view);
}

}  // namespace

Result<> configure_view(Native& native, ICoreWebView2& view) {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view.get_Settings(settings.put())) && settings) {
        settings->put_IsZoomControlEnabled(native.options.zoom_hotkeys ? TRUE : FALSE);
#ifdef NDEBUG
        // As on Linux: a release build opens no developer tools.
        settings->put_AreDevToolsEnabled(FALSE);
#endif
    }
    for (auto attach : {attach_local_pages, attach_bridge, attach_process_recovery, attach_downloads}) {
        if (auto attached = attach(native, view); !attached) return attached;
    }
    return {};
}

Result<> load_web_engine(App& app) {
    App::Native& shared = app.native();
    if (shared.engine) return {};
    auto engine = WebView2Engine::load(program_folder());
    if (!engine) return std::unexpected(engine.error());
    shared.engine.emplace(std::move(*engine));
    return {};
}

Result<> attach_web_view(App& app, Native& native) {
    // The window is on screen while the engine starts: the user may close it,
    // and the application then deletes it from a task this loop runs.
    const Window* owner = native.owner;
    const std::string label = native.label;
    const auto gone = [&] { return app.window(label) != owner || native.hwnd == nullptr; };
    auto environment = ensure_environment(app);
    if (app.window(label) != owner) return closed_during_creation();
    if (std::ranges::find(app.native().engine_windows, label) == app.native().engine_windows.end())
        app.native().engine_windows.push_back(label);
    if (!environment) return std::unexpected(environment.error());
    if (gone()) return closed_during_creation();

    // The colour stays the window's own (WM_ERASEBKGND): the engine's default
    // background is left white, since it shows under every page, and outside
    // pages that set no background of their own expect white under dark text.
    auto creation = std::make_shared<Creation<ICoreWebView2Controller>>();
    auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                            ICoreWebView2Controller*>::
        make(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, [creation](HRESULT result, ICoreWebView2Controller* controller) {
            if (creation->done && controller != nullptr) controller->Close();  // late: closed unused
            creation->finish(result, controller);
            return S_OK;
        });
    HRESULT started = (*environment)->CreateCoreWebView2Controller(native.hwnd, handler.get());
    if (FAILED(started)) return std::unexpected(engine_error(started, "CreateCoreWebView2Controller"));
    auto waited = pump_until(creation->done, "creating the web view");
    creation->done = true;
    if (app.window(label) != owner) {
        if (creation->result) creation->result->Close();
        return closed_during_creation();
    }
    if (!waited) return std::unexpected(waited.error());
    // Whatever the engine answered, a window the user closed meanwhile wants no view.
    if (native.hwnd == nullptr) {
        if (creation->result) creation->result->Close();
        return closed_during_creation();
    }
    if (FAILED(creation->outcome)) return std::unexpected(engine_error(creation->outcome, "creating the web view"));
    native.controller = std::move(creation->result);
    if (HRESULT r = native.controller->get_CoreWebView2(native.webview.put()); FAILED(r) || !native.webview) {
        close_web_view(native);
        return std::unexpected(engine_error(FAILED(r) ? r : E_POINTER, "get_CoreWebView2"));
    }
    if (auto configured = configure(native); !configured) {
        close_web_view(native);
        return configured;
    }
    fit_web_view(native);
    // The keys go to the page from the start when the window has the focus.
    if (GetFocus() == native.hwnd) focus_web_view(native);
    std::string start = local_pages(app.context().config).url(native.options.start_page);
    if (HRESULT r = native.webview->Navigate(to_wide(start).c_str()); FAILED(r)) {
        close_web_view(native);
        return std::unexpected(engine_error(r, "Navigate"));
    }
    return {};
}

void set_memory_target(ICoreWebView2* view, bool shown) {
    ComPtr<ICoreWebView2_19> nineteenth;
    if (view == nullptr ||
        FAILED(view->QueryInterface(IID_ICoreWebView2_19, reinterpret_cast<void**>(nineteenth.put()))) || !nineteenth)
        return;
    nineteenth->put_MemoryUsageTargetLevel(shown ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                                                 : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
}

void fit_web_view(Native& native) {
    RECT client;
    // The notice that stands where no view could be brought back fills the window.
    if (native.failure_panel != nullptr && GetClientRect(native.hwnd, &client))
        MoveWindow(native.failure_panel, 0, 0, client.right, client.bottom, TRUE);
    if (!native.controller || native.hwnd == nullptr) return;
    // A minimised window's view is hidden, so the engine can throttle the
    // page, and it may trim its memory until the window is restored.
    const BOOL shown = IsIconic(native.hwnd) ? FALSE : TRUE;
    BOOL visible = FALSE;
    if (FAILED(native.controller->get_IsVisible(&visible)) || visible != shown) {
        native.controller->put_IsVisible(shown);
        set_memory_target(native.webview.get(), shown != FALSE);
    }
    if (shown && GetClientRect(native.hwnd, &client)) native.controller->put_Bounds(client);
}

void focus_web_view(Native& native) {
    if (native.controller) native.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void close_web_view(Native& native) {
    native.new_windows.clear();  // each refused
    close_popups(native);
    native.pending_notice.reset();  // its filter goes with the view
    native.webview.reset();
    if (native.controller) {
        native.controller->Close();
        native.controller.reset();
    }
}

void run_script(Native& native, const std::string& script, std::function<void(Result<std::string>)> done) {
    if (!native.webview) {
        if (done) done(fail(Error::Category::engine, "this window has no web view"));
        return;
    }
    auto shared_done = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
    auto handler = Callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [shared_done](HRESULT result, LPCWSTR json) {
            if (!*shared_done) return S_OK;
            if (FAILED(result))
                (*shared_done)(std::unexpected(engine_error(result, "ExecuteScript")));
            else
                (*shared_done)(to_utf8(json != nullptr ? json : L"null"));
            return S_OK;
        });
    if (HRESULT r = native.webview->ExecuteScript(to_wide(script).c_str(), handler.get()); FAILED(r) && *shared_done)
        (*shared_done)(std::unexpected(engine_error(r, "ExecuteScript")));
}

std::string web_view_address(const Native& native) {
    if (!native.webview) return {};
    CoString source;
    if (FAILED(native.webview->get_Source(source.put()))) return {};
    return text_of(source);
}

}  // namespace shell::win32
