#pragma once
// The window's download bar: a strip under the web view, shown only while a
// download runs, has just finished or has failed. It takes no focus: the
// page keeps the keyboard while the bar comes and goes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/interface_texts.hpp"

namespace shell::gtk {

class DownloadBar {
public:
    // Puts `view` in a box above the bar, which speaks the words of `texts`;
    // a finished row's folder button hands its file to `show_in_folder`.
    DownloadBar(GtkWidget* view, const InterfaceTexts& texts,
                std::function<void(const std::filesystem::path&)> show_in_folder);
    ~DownloadBar();
    DownloadBar(const DownloadBar&) = delete;
    DownloadBar& operator=(const DownloadBar&) = delete;

    [[nodiscard]] GtkWidget* widget() const { return box_; }

    // `abandon` runs should the window go away while the download runs.
    void started(WebKitDownload* download, const std::string& name, std::function<void()> abandon = nullptr);
    void progress(WebKitDownload* download, std::uint64_t received, std::optional<std::uint64_t> total);
    void finished(WebKitDownload* download, const std::filesystem::path& path, std::uint64_t size);
    void failed(WebKitDownload* download, const std::string& name);
    // Cancelled downloads leave no row.
    void remove(WebKitDownload* download);

    struct Row;

private:
    void update_visibility();
    void drop(Row* row);
    static void on_box_destroyed(GtkWidget*, gpointer data);
    static void on_cancel(GtkButton*, gpointer data);
    static void on_open_folder(GtkButton*, gpointer data);
    static void on_dismiss(GtkButton*, gpointer data);
    static gboolean on_expire(gpointer data);
    static gboolean on_pointer(GtkWidget*, GdkEventCrossing* event, gpointer data);

    InterfaceTexts texts_;
    std::function<void(const std::filesystem::path&)> show_in_folder_;
    GtkWidget* box_ = nullptr;       // owned by the window; nullptr once destroyed
    GtkWidget* revealer_ = nullptr;  // inside box_
    GtkWidget* rows_ = nullptr;      // inside revealer_
    bool hovered_ = false;           // finished rows under the pointer wait for it to leave
    std::map<WebKitDownload*, std::unique_ptr<Row>> by_download_;
};

}  // namespace shell::gtk
