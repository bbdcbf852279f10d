// Downloads on WebView2: the engine's download events become the shell's
// two events, delivered to the hook of the window whose page started it.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell/win32/text.hpp"
#include "win32_native.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {
namespace {

using Native = Window::Native;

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

    // One finished event when the download completes or is interrupted for
    // good; one the user may still resume from the engine's download list is
    // watched on. The hook opens or shows the file, which may run the system's
    // own dialogs and message loops: not inside the engine's event, but from a task.
    auto token = std::make_shared<EventRegistrationToken>();
    App* app = native.app;
    ++app->native().downloads_in_flight;
    std::string label = native.label;
    auto watched = subscribe<ICoreWebView2StateChangedEventHandler, IUnknown, ICoreWebView2DownloadOperation>(
        *operation.get(), &ICoreWebView2DownloadOperation::add_StateChanged, IID_ICoreWebView2StateChangedEventHandler,
        "add_StateChanged",
        [app, label, url, token](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            if (sender == nullptr || FAILED(sender->get_State(&state)) ||
                state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
                return S_OK;
            BOOL resumable = FALSE;
            if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED && SUCCEEDED(sender->get_CanResume(&resumable)) &&
                resumable)
                return S_OK;
            sender->remove_StateChanged(*token);
            download_event::Finished finished{url, std::nullopt, state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED};
            CoString path;
            if (SUCCEEDED(sender->get_ResultFilePath(path.put())) && !path.empty())
                finished.path = std::filesystem::path(path.get());
            app->post([app, label, finished = std::move(finished)]() mutable {
                --app->native().downloads_in_flight;
                take_engine_update(*app);
                // The window may have closed meanwhile: then nobody asked.
                Window* window = app->window(label);
                if (window == nullptr || !window->native().options.download) return;
                DownloadEvent done = std::move(finished);
                window->native().options.download(*window, done);
            });
            return S_OK;
        },
        token.get());
    // Unwatched, the download would hold the engine's update back for good.
    if (!watched) --app->native().downloads_in_flight;
    return S_OK;
}

}  // namespace

Result<> attach_downloads(Native& native, ICoreWebView2& view) {
    // Downloads need the fourth version of the interface; an older runtime saves them its own way.
    ComPtr<ICoreWebView2_4> fourth;
    if (FAILED(view.QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(fourth.put()))) || !fourth) return {};
    return subscribe<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2DownloadStartingEventArgs>(
        *fourth.get(), &ICoreWebView2_4::add_DownloadStarting, IID_ICoreWebView2DownloadStartingEventHandler,
        "add_DownloadStarting",
        [state = &native](ICoreWebView2DownloadStartingEventArgs* args) { return on_download_starting(*state, args); });
}

}  // namespace shell::win32
