// The WebView2 engine in a shell window: finding and starting the runtime,
// creating the controller that fills the window, and turning the engine's
// events (local page requests, downloads, web messages) into the shell's
// plain values before any hook sees them. Navigations and new windows are
// win32_navigation.cpp's.

#include <windows.h>
#include <shlwapi.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "shell/bridge.hpp"
#include "shell/local_pages.hpp"
#include "shell/serve.hpp"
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

// Replies carry the id of the request they answer and the token of the
// document that asked: ids restart with each document, and a reply that
// arrives after a navigation is not the new page's. Page script cannot swap
// the entry point.
constexpr std::string_view bridge_script_text = R"js((() => {
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window.__shell) return;
  const doc = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, '0')).join('');
  let last = 0;
  const waiting = new Map();
  channel.addEventListener('message', (event) => {
    if (typeof event.data !== 'string') return;
    let message;
    try { message = JSON.parse(event.data); } catch { return; }
    if (!message || message.doc !== doc) return;
    const entry = waiting.get(message.id);
    if (!entry) return;
    waiting.delete(message.id);
    if (message.reply.ok) entry.resolve(message.reply.value);
    else entry.reject(new Error(message.reply.error));
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = ++last;
    waiting.set(id, { resolve, reject });
    channel.postMessage(JSON.stringify({ id, doc, cmd, args }));
  });
  Object.defineProperty(window, '__shell', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
})();)js";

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
    auto options = make_environment_options();
    HRESULT started = shared.engine->create_environment(user_data, options.get(), handler.get());
    if (FAILED(started))
        return std::unexpected(engine_error(started, "starting the WebView2 runtime " + shared.engine->version()));
    auto waited = pump_until(creation->done, "starting the WebView2 runtime");
    creation->done = true;
    if (!waited) return std::unexpected(waited.error());
    if (FAILED(creation->outcome)) return std::unexpected(engine_error(creation->outcome, "starting the WebView2 runtime"));
    shared.environment = std::move(creation->result);
    return shared.environment.get();
}

// The serialised origin of an absolute URL; empty when it has no authority.
std::string origin_of(std::string_view uri) {
    auto url = Url::parse(uri);
    if (!url || !url->host()) return {};
    std::string_view text = url->text();
    auto authority = text.find("://");
    if (authority == std::string_view::npos) return {};
    auto end = text.find_first_of("/?#", authority + 3);
    return std::string(text.substr(0, end));
}

ComPtr<ICoreWebView2WebResourceResponse> make_response(ICoreWebView2Environment& environment,
                                                           std::string_view body, int status,
                                                           const wchar_t* reason, const std::string& headers) {
    ComPtr<ICoreWebView2WebResourceResponse> response;
    ComPtr<IStream> stream;
    *stream.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
    if (!stream) return response;
    environment.CreateWebResourceResponse(stream.get(), status, reason, to_wide(headers).c_str(), response.put());
    return response;
}

HRESULT on_web_resource(Native& native, ICoreWebView2WebResourceRequestedEventArgs* args) {
    App::Native& shared = native.app->native();
    if (!shared.environment) return S_OK;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoString uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return S_OK;
    const Context& context = native.app->context();
    std::string address = text_of(uri);
    const auto path = path_on_origin(local_origin(context.config), address);

    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (!path) {
        response = make_response(*shared.environment.get(), {}, 404, L"Not Found", "");
    } else {
        const SecurityConfig& security = context.config.security;
        std::optional<std::string_view> policy;
        if (security.content_security_policy) policy = *security.content_security_policy;
        auto served = serve_local(context.assets, *path, policy, system_random_u64);
        if (served) {
            std::string headers = "Content-Type: " + served->media_type;
            if (served->content_security_policy)
                headers += "\r\nContent-Security-Policy: " + *served->content_security_policy;
            response = make_response(*shared.environment.get(), served->body, 200, L"OK", headers);
        } else if (served.error().category == Error::Category::not_found) {
            response = make_response(*shared.environment.get(), {}, 404, L"Not Found", "");
        } else {
            response = make_response(*shared.environment.get(), {}, 500, L"Internal Server Error", "");
        }
    }
    if (response) args->put_Response(response.get());
    return S_OK;
}

// The asking document's token: short, of letters and digits only, or nothing.
std::optional<std::string> document_token(const nlohmann::json& request) {
    auto found = request.find("doc");
    if (found == request.end() || !found->is_string()) return std::nullopt;
    const auto& token = found->get_ref<const std::string&>();
    if (token.empty() || token.size() > 64) return std::nullopt;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    return token;
}

HRESULT on_web_message(Native& native, ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!native.webview) return S_OK;
    CoString text;
    CoString source;
    args->get_Source(source.put());
    // The engine posts a reply to the document shown now. Another origin's gets
    // nothing; a later document of the same origin tells the reply from its
    // own by the asking document's token.
    const std::string origin = origin_of(text_of(source));
    if (origin != origin_of(web_view_address(native))) return S_OK;
    std::string refusal = "malformed command request";
    std::string id = "null";
    std::optional<std::string> doc;
    if (SUCCEEDED(args->TryGetWebMessageAsString(text.put()))) {
        std::string request = text_of(text);
        if (request.size() <= bridge_request_limit) {
            auto parsed = nlohmann::json::parse(request, nullptr, false);
            if (parsed.is_object()) {
                auto found = parsed.find("id");
                if (found != parsed.end() && found->is_number_integer()) id = found->dump();
                doc = document_token(parsed);
            }
        }
        refusal = refuse_bridge_request(request, {native.label, native.label, origin},
                                        native.app->context().authority);
    }
    std::string reply = "{\"id\":" + id;
    if (doc) reply += ",\"doc\":\"" + *doc + "\"";
    reply += ",\"reply\":" + encode_bridge_refusal(refusal) + "}";
    native.webview->PostWebMessageAsString(to_wide(reply).c_str());
    return S_OK;
}

Window* owner_of(Native& native) { return native.owner; }

HRESULT on_download_starting(Native& native, ICoreWebView2DownloadStartingEventArgs* args) {
    Window* window = owner_of(native);
    if (window == nullptr || !native.options.download) return S_OK;
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return S_OK;
    CoString uri;
    CoString proposed;
    operation->get_Uri(uri.put());
    args->get_ResultFilePath(proposed.put());
    std::string url = text_of(uri);

    DownloadEvent event = download_event::Requested{url, std::filesystem::path(proposed.get())};
    if (!native.options.download(*window, event)) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    const auto& destination = std::get<download_event::Requested>(event).destination;
    if (destination.wstring() != proposed.get()) args->put_ResultFilePath(destination.c_str());

    // One finished event when the download completes or is interrupted. The
    // hook opens or shows the file, which may run the system's own dialogs
    // and message loops: not inside the engine's event, but from a task.
    auto token = std::make_shared<EventRegistrationToken>();
    App* app = native.app;
    std::string label = native.label;
    auto handler = Callback<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*,
                            IUnknown*>::
        make(IID_ICoreWebView2StateChangedEventHandler,
             [app, label, url, token](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
                 COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                 if (sender == nullptr || FAILED(sender->get_State(&state)) ||
                     state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
                     return S_OK;
                 sender->remove_StateChanged(*token);
                 download_event::Finished finished{url, std::nullopt, state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED};
                 CoString path;
                 if (SUCCEEDED(sender->get_ResultFilePath(path.put())) && !path.empty())
                     finished.path = std::filesystem::path(path.get());
                 app->post([app, label, finished = std::move(finished)]() mutable {
                     // The window may have closed meanwhile: then nobody asked.
                     Window* window = app->window(label);
                     if (window == nullptr || !window->native().options.download) return;
                     DownloadEvent done = std::move(finished);
                     window->native().options.download(*window, done);
                 });
                 return S_OK;
             });
    operation->add_StateChanged(handler.get(), token.get());
    return S_OK;
}

// A view whose browser process has gone is dead: the window gets a new one,
// on the opening page again. A page whose renderer has gone or hangs is loaded
// again. Both from a task: never inside the engine's own event.
HRESULT on_process_failed(Native& native, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    App* app = native.app;
    if (app == nullptr) return S_OK;
    std::string label = native.label;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        app->post([app, label] {
            Window* window = app->window(label);
            if (window == nullptr || window->native().rebuilds_left <= 0) return;
            Native& state = window->native();
            --state.rebuilds_left;
            close_web_view(state);
            app->native().environment.reset();  // it went with its browser process
            (void)attach_web_view(*app, state);
        });
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
               kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        app->post([app, label] {
            Window* window = app->window(label);
            if (window == nullptr || !window->native().webview || window->native().reloads_left <= 0) return;
            --window->native().reloads_left;
            window->native().webview->Reload();
        });
    }
    return S_OK;
}

// Settings, handlers and the bridge script on a new web view.
Result<> configure(Native& native) {
    ICoreWebView2& view = *native.webview.get();
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view.get_Settings(settings.put())) && settings) {
        settings->put_IsZoomControlEnabled(native.options.zoom_hotkeys ? TRUE : FALSE);
#ifdef NDEBUG
        // As on Linux: a release build opens no developer tools.
        settings->put_AreDevToolsEnabled(FALSE);
#endif
    }

    Native* state = &native;
    EventRegistrationToken token{};
    if (auto attached = attach_navigation(native, view); !attached) return attached;

    std::wstring filter = to_wide(local_origin(native.app->context().config) + "/*");
    if (HRESULT r = view.AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL); FAILED(r))
        return std::unexpected(engine_error(r, "AddWebResourceRequestedFilter"));
    auto resource = EventCallback<ICoreWebView2WebResourceRequestedEventHandler,
                                  ICoreWebView2WebResourceRequestedEventArgs>::
        make(IID_ICoreWebView2WebResourceRequestedEventHandler,
             [state](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                 return args != nullptr ? on_web_resource(*state, args) : S_OK;
             });
    if (HRESULT r = view.add_WebResourceRequested(resource.get(), &token); FAILED(r))
        return std::unexpected(engine_error(r, "add_WebResourceRequested"));

    auto message = EventCallback<ICoreWebView2WebMessageReceivedEventHandler,
                                 ICoreWebView2WebMessageReceivedEventArgs>::
        make(IID_ICoreWebView2WebMessageReceivedEventHandler,
             [state](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                 return args != nullptr ? on_web_message(*state, args) : S_OK;
             });
    if (HRESULT r = view.add_WebMessageReceived(message.get(), &token); FAILED(r))
        return std::unexpected(engine_error(r, "add_WebMessageReceived"));
    std::wstring script = to_wide(bridge_script_text);
    if (HRESULT r = view.AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr); FAILED(r))
        return std::unexpected(engine_error(r, "AddScriptToExecuteOnDocumentCreated"));

    auto failed = EventCallback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>::make(
        IID_ICoreWebView2ProcessFailedEventHandler,
        [state](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return args != nullptr ? on_process_failed(*state, args) : S_OK;
        });
    if (HRESULT r = view.add_ProcessFailed(failed.get(), &token); FAILED(r))
        return std::unexpected(engine_error(r, "add_ProcessFailed"));

    // Downloads need the fourth version of the interface; an older runtime saves them its own way.
    ComPtr<ICoreWebView2_4> fourth;
    if (SUCCEEDED(view.QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(fourth.put()))) && fourth) {
        auto download = EventCallback<ICoreWebView2DownloadStartingEventHandler,
                                      ICoreWebView2DownloadStartingEventArgs>::
            make(IID_ICoreWebView2DownloadStartingEventHandler,
                 [state](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                     return args != nullptr ? on_download_starting(*state, args) : S_OK;
                 });
        if (HRESULT r = fourth->add_DownloadStarting(download.get(), &token); FAILED(r))
            return std::unexpected(engine_error(r, "add_DownloadStarting"));
    }
    return {};
}

}  // namespace

Result<> load_web_engine(App& app) {
    App::Native& shared = app.native();
    if (shared.engine) return {};
    auto engine = WebView2Engine::load(program_folder());
    if (!engine) return std::unexpected(engine.error());
    shared.engine.emplace(std::move(*engine));
    return {};
}

Result<> attach_web_view(App& app, Native& native) {
    auto environment = ensure_environment(app);
    if (!environment) return std::unexpected(environment.error());
    if (native.hwnd == nullptr) return closed_during_creation();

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
    std::string start = local_origin(app.context().config) + "/" + native.options.start_page;
    if (HRESULT r = native.webview->Navigate(to_wide(start).c_str()); FAILED(r)) {
        close_web_view(native);
        return std::unexpected(engine_error(r, "Navigate"));
    }
    return {};
}

void fit_web_view(Native& native) {
    if (!native.controller || native.hwnd == nullptr) return;
    // A minimised window's view is hidden, so the engine can throttle the page.
    const BOOL shown = IsIconic(native.hwnd) ? FALSE : TRUE;
    BOOL visible = FALSE;
    if (FAILED(native.controller->get_IsVisible(&visible)) || visible != shown) native.controller->put_IsVisible(shown);
    RECT client;
    if (shown && GetClientRect(native.hwnd, &client)) native.controller->put_Bounds(client);
}

void focus_web_view(Native& native) {
    if (native.controller) native.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void close_web_view(Native& native) {
    native.new_windows.clear();  // each refused
    close_popups(native);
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
