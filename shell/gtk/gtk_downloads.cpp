// Downloads: the engine's download signals become the shell's two events,
// delivered to the hook of the window whose page started the download.

#include <filesystem>

#include "gtk_backend.hpp"

namespace shell::gtk {
namespace {

struct DownloadState {
    App* app = nullptr;
    std::string url;
    bool failed = false;
    SignalConnections signals;
};

Window* owning_window(App& app, WebKitDownload* download) {
    return window_for_view(app, webkit_download_get_web_view(download));
}

std::string download_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

std::filesystem::path download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder != nullptr ? folder : g_get_home_dir();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    Window* window = owning_window(*state.app, download);
    if (window == nullptr || !window->native().options.download) return FALSE;  // engine's default

    // The engine's proposal: the user's download folder and its suggested name.
    std::string name = suggested != nullptr && *suggested != '\0' ? suggested : "download";
    DownloadEvent event = download_event::Requested{state.url, download_folder() / name};
    if (!window->native().options.download(*window, event)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const auto& destination = std::get<download_event::Requested>(event).destination;
    webkit_download_set_destination(download, destination.c_str());
    return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<DownloadState*>(data)->failed = true; }

// The engine reports a failure, then "finished" in every case: one event.
void on_finished(WebKitDownload* download, gpointer data) {
    std::unique_ptr<DownloadState> state(static_cast<DownloadState*>(data));
    state->signals.disconnect_all();
    Window* window = owning_window(*state->app, download);
    if (window == nullptr || !window->native().options.download) return;
    download_event::Finished finished{state->url, std::nullopt, !state->failed};
    if (const char* destination = webkit_download_get_destination(download); destination != nullptr) {
        // Older engines report a file URI here, newer ones a path.
        if (g_str_has_prefix(destination, "file://")) {
            GString path(g_filename_from_uri(destination, nullptr, nullptr));
            if (path) finished.path = std::filesystem::path(path.get());
        } else {
            finished.path = std::filesystem::path(destination);
        }
    }
    DownloadEvent event = std::move(finished);
    window->native().options.download(*window, event);
}

}  // namespace

void handle_download_started(App& app, WebKitDownload* download) {
    if (owning_window(app, download) == nullptr) return;
    auto* state = new DownloadState{&app, download_url(download), false, {}};
    state->signals.add(download, connect<gboolean(WebKitDownload*, gchar*, gpointer)>(
                                     download, "decide-destination", on_decide_destination, state));
    state->signals.add(download, connect<void(WebKitDownload*, GError*, gpointer)>(download, "failed",
                                                                                  on_failed, state));
    state->signals.add(download, connect<void(WebKitDownload*, gpointer)>(download, "finished", on_finished,
                                                                         state));
}

}  // namespace shell::gtk
