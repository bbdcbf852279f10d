// Downloads: the engine's download signals become the shell's two events,
// delivered to the hook of the window whose page started the download. The
// engine writes into a private hidden file; the file gets its real name, the
// first free one, only once it is whole, so no download replaces or removes
// another file, and a failed one leaves nothing behind.

#include <unistd.h>

#include <filesystem>

#include "gtk_backend.hpp"
#include "gtk_download_bar.hpp"
#include "shell/download_names.hpp"
#include "shell_gtk/backend.hpp"

namespace shell::gtk {
namespace {

struct DownloadState {
    App* app = nullptr;
    std::string url;
    std::string name;                        // the safe name, for the bar
    std::optional<ReservedDownload> reserved;  // once the destination is decided
    bool failed = false;
    bool cancelled = false;      // by the user or the hook: nothing to report
    bool failure_shown = false;  // the bar already says why
    SignalConnections signals;
};

Window* owning_window(App& app, WebKitDownload* download) {
    return window_for_view(app, webkit_download_get_web_view(download));
}

DownloadBar* bar_of(App& app, WebKitDownload* download) {
    Window* window = owning_window(app, download);
    return window != nullptr ? window->native().downloads.get() : nullptr;
}

std::string download_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

// The user's download folder; the home folder where none is configured.
std::filesystem::path download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder != nullptr ? folder : g_get_home_dir();
}

std::optional<std::uint64_t> expected_size(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 length = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    return length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
}

// The private file and the engine's own working copy beside it ("<file>.wkdownload"),
// which it moves over the private file once the transfer is whole.
void discard_engine_files(const ReservedDownload& reserved) {
    discard_download(reserved);
    auto working = reserved.temporary;
    working += ".wkdownload";
    ::unlink(working.c_str());
}

// For a download that failed before the engine suggested a name.
std::string name_from_url(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
    if (uri != nullptr) g_uri_unref(uri);
    glib::Chars unescaped(g_uri_unescape_string(path.c_str(), nullptr));
    return safe_file_name(unescaped ? unescaped.get() : path);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    Window* window = owning_window(*state.app, download);
    if (window == nullptr) return FALSE;  // engine's default

    state.name = safe_file_name(suggested != nullptr ? suggested : "");
    DownloadEvent event = download_event::Requested{state.url, download_folder() / state.name};
    if (auto& hook = window->native().options.download; hook && !hook(*window, event)) {
        state.cancelled = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    // The hook may have moved it; the name is made safe again, and taken only when free.
    const auto& chosen = std::get<download_event::Requested>(event).destination;
    auto folder = chosen.has_parent_path() ? chosen.parent_path() : download_folder();
    if (chosen.has_filename()) state.name = safe_file_name(chosen.filename().string());

    auto reserved = reserve_download(folder, state.name);
    if (!reserved) {
        state.failure_shown = true;
        if (DownloadBar* bar = window->native().downloads.get()) bar->failed(download, state.name);
        webkit_download_cancel(download);
        return TRUE;
    }
    state.reserved = std::move(*reserved);
    // Overwriting is allowed for the empty private file just made for it, and nothing else.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, state.reserved->temporary.c_str());
    if (DownloadBar* bar = window->native().downloads.get()) {
        bar->started(download, state.name, [download, reserved = *state.reserved] {
            webkit_download_cancel(download);
            discard_engine_files(reserved);
        });
    }
    return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    if (DownloadBar* bar = bar_of(*state.app, download))
        bar->progress(download, webkit_download_get_received_data_length(download), expected_size(download));
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        state.cancelled = true;
    state.failed = true;
}

// The engine reports a failure, then "finished" in every case: one event.
void on_finished(WebKitDownload* download, gpointer data) {
    std::unique_ptr<DownloadState> state(static_cast<DownloadState*>(data));
    state->signals.disconnect_all();
    download_event::Finished finished{state->url, std::nullopt, false};
    if (state->reserved) {
        if (!state->failed) {
            if (auto published = publish_download(*state->reserved)) {
                finished.path = *published;
                finished.success = true;
            }
        }
        // Whatever is left under the private name is a partial or orphaned file.
        if (!finished.success) discard_engine_files(*state->reserved);
    }

    if (DownloadBar* bar = bar_of(*state->app, download)) {
        if (finished.success) {
            std::error_code error;
            const auto size = std::filesystem::file_size(*finished.path, error);
            bar->finished(download, *finished.path, error ? webkit_download_get_received_data_length(download) : size);
        } else if (state->failure_shown) {
            // Said already; the engine's own report is of our cancellation.
        } else if (state->cancelled) {
            bar->remove(download);
        } else {
            bar->failed(download, state->name.empty() ? name_from_url(state->url) : state->name);
        }
    }

    Window* window = owning_window(*state->app, download);
    if (window == nullptr || !window->native().options.download) return;
    DownloadEvent event = std::move(finished);
    window->native().options.download(*window, event);
}

}  // namespace

void handle_download_started(App& app, WebKitDownload* download) {
    if (owning_window(app, download) == nullptr) return;
    auto* state = new DownloadState{};
    state->app = &app;
    state->url = download_url(download);
    state->signals.add(download, connect<gboolean(WebKitDownload*, gchar*, gpointer)>(
                                     download, "decide-destination", on_decide_destination, state));
    state->signals.add(download, connect<void(WebKitDownload*, guint64, gpointer)>(
                                     download, "received-data", on_received_data, state));
    state->signals.add(download, connect<void(WebKitDownload*, GError*, gpointer)>(download, "failed",
                                                                                  on_failed, state));
    state->signals.add(download, connect<void(WebKitDownload*, gpointer)>(download, "finished", on_finished,
                                                                         state));
}

}  // namespace shell::gtk
