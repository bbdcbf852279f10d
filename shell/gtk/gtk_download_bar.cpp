// The download bar's rows: one per download, from its start until it is
// cancelled, a few seconds after it finished, or dismissed after a failure.

#include "gtk_download_bar.hpp"

#include <vector>

#include "gtk_backend.hpp"
#include "shell/download_names.hpp"

namespace shell::gtk {
namespace {

// A finished download stays this long, for its folder button.
constexpr unsigned finished_row_seconds = 6;

// The class names here must match those handed to styled() and the one failed() adds to a name
// label. Names with @ are colours of the current GTK theme, so the bar follows light and dark
// themes.
constexpr const char* style = R"(
box.download-bar { background-color: @theme_bg_color; border-top: 1px solid @borders; }
box.download-row { padding: 4px 12px; }
label.download-failed { color: @error_color; font-weight: bold; }
label.download-name { font-weight: bold; }
)";

// Makes a text button when label is given, otherwise a flat icon button; icon is read only in the
// second case, so one of the two must be non-null. A null tooltip leaves the button without one.
GtkWidget* button(const char* label, const char* icon, const char* tooltip) {
    GtkWidget* widget = label != nullptr ? gtk_button_new_with_label(label)
                                         : gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    if (tooltip != nullptr) gtk_widget_set_tooltip_text(widget, tooltip);
    if (label == nullptr) gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
    // A click must not take the keyboard away from the page.
    gtk_widget_set_focus_on_click(widget, FALSE);
    // Centred, the button keeps its natural height instead of stretching to that of the row.
    gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    return widget;
}

// A provider added to a style context affects that one widget and not its children, so each widget
// with a class of its own has to come through here. The context holds its own reference to the
// provider, which lets callers drop theirs.
void styled(GtkWidget* widget, GtkCssProvider* provider, const char* css_class) {
    GtkStyleContext* context = gtk_widget_get_style_context(widget);
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(context, css_class);
}

glib::Object<GtkCssProvider> bar_style() {
    auto provider = glib::Object<GtkCssProvider>(gtk_css_provider_new());
    // The -1 tells GTK that the text ends at its null byte.
    gtk_css_provider_load_from_data(provider.get(), style, -1, nullptr);
    return provider;
}

}  // namespace

// One download's widgets and state. The address of a Row is handed to its buttons and to its
// timeout as callback data, so a Row lives on the heap behind a unique_ptr and must not move.
// Whoever frees one first has to stop its timeout and destroy its box, or see to it that GTK is
// doing so.
struct DownloadBar::Row {
    // The way back from the static callbacks, which receive just the Row.
    DownloadBar* bar = nullptr;
    glib::Object<WebKitDownload> download;  // kept while the row is shown, so its address stays unique
    std::filesystem::path path;  // the saved file, once finished
    // Cleared by finished() and failed(). After that progress reports are ignored, and closing the
    // window no longer calls abandon.
    bool running = true;
    bool expired = false;  // its time is up; it goes once the pointer leaves the bar
    // May be empty. It is called when the bar's box is destroyed while the download still runs.
    std::function<void()> abandon;
    GtkWidget* box = nullptr;  // owned by the bar's list
    GtkWidget* icon = nullptr;
    GtkWidget* name = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* status = nullptr;
    // Which buttons show depends on the state: cancel while running, folder and dismiss once
    // finished, dismiss alone after a failure.
    GtkWidget* cancel = nullptr;
    GtkWidget* open_folder = nullptr;
    GtkWidget* dismiss = nullptr;
    // GLib source id of the timeout that finished() starts, 0 when none is pending. It must go
    // back to 0 as soon as the source is gone, since removing an id that no longer exists is an
    // error in GLib.
    guint expiry = 0;
};

// Builds the nesting from outside in: box_, revealer_, an event box for the pointer, then rows_.
// The view takes all spare height and the revealer just what its rows need. The revealer starts
// out closed and opens with the first row.
DownloadBar::DownloadBar(GtkWidget* view, const InterfaceTexts& texts,
                         std::function<void(const std::filesystem::path&)> show_in_folder)
    : texts_(texts), show_in_folder_(std::move(show_in_folder)) {
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box_), view, TRUE, TRUE, 0);
    revealer_ = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
    rows_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto provider = bar_style();
    styled(rows_, provider.get(), "download-bar");
    // A row the user may be about to click does not vanish under the pointer.
    GtkWidget* pointer_area = gtk_event_box_new();
    // A plain GtkBox has no window of its own and so gets no crossing events; the event box around
    // the rows receives them for the whole strip.
    gtk_widget_add_events(pointer_area, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    using Crossing = gboolean(GtkWidget*, GdkEventCrossing*, gpointer);
    // Both crossings go to one handler, which tells them apart by the event's type.
    connect<Crossing>(pointer_area, "enter-notify-event", on_pointer, this);
    connect<Crossing>(pointer_area, "leave-notify-event", on_pointer, this);
    gtk_container_add(GTK_CONTAINER(pointer_area), rows_);
    gtk_container_add(GTK_CONTAINER(revealer_), pointer_area);
    gtk_widget_show(pointer_area);
    gtk_box_pack_end(GTK_BOX(box_), revealer_, FALSE, FALSE, 0);
    gtk_widget_set_name(revealer_, "download-bar");
    gtk_widget_show(rows_);
    gtk_widget_show(revealer_);
    gtk_widget_show(box_);
    // The window may destroy the widgets before this object goes. The handler then clears the
    // pointers, and the other methods take a null box_, revealer_ or rows_ as the sign that there
    // is nothing left to draw on.
    connect<void(GtkWidget*, gpointer)>(box_, "destroy", on_box_destroyed, this);
}

// Covers both orders of teardown. If the widgets went first, on_box_destroyed() has emptied the
// map and cleared box_, and nothing is left to do here. Otherwise timeouts are stopped first,
// because each holds the address of a Row that is about to be freed.
DownloadBar::~DownloadBar() {
    for (auto& [download, row] : by_download_) {
        if (row->expiry != 0) g_source_remove(row->expiry);
    }
    // Without this, a box that outlives the bar would later call on_box_destroyed() with a
    // dangling pointer.
    if (box_ != nullptr) g_signal_handlers_disconnect_by_data(box_, this);
    // Rows' buttons point at rows that go away now; the widgets may outlive us.
    if (box_ != nullptr) {
        for (auto& [download, row] : by_download_) gtk_widget_destroy(row->box);
    }
}

// Runs when GTK destroys the outer box, before the bar itself is deleted. It stops the timeouts,
// detaches all rows, and then tells the downloads still running to give up. The row widgets need
// no call here, as they are destroyed along with the box.
void DownloadBar::on_box_destroyed(GtkWidget*, gpointer data) {
    auto& bar = *static_cast<DownloadBar*>(data);
    std::vector<std::function<void()>> abandoned;
    for (auto& [download, row] : bar.by_download_) {
        if (row->expiry != 0) g_source_remove(std::exchange(row->expiry, 0));
        // The callbacks are moved out so that they can run after the map is empty. Finished and
        // failed rows are passed over, so a saved file is left alone.
        if (row->running && row->abandon) abandoned.push_back(std::move(row->abandon));
    }
    // Rows go first: an engine that reports the cancellations at once finds none.
    auto rows = std::exchange(bar.by_download_, {});
    bar.box_ = bar.revealer_ = bar.rows_ = nullptr;
    // The window is closing, maybe the program with it: nothing may stay half written.
    for (auto& abandon : abandoned) abandon();
}

// Adds a row in its running state. Does nothing once the window's widgets are gone; in that case
// abandon is dropped without being called.
void DownloadBar::started(WebKitDownload* download, const std::string& name, std::function<void()> abandon) {
    if (box_ == nullptr) return;
    auto row = std::make_unique<Row>();
    row->bar = this;
    row->abandon = std::move(abandon);
    row->download = glib::retain(download);
    auto provider = bar_style();

    row->box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    styled(row->box, provider.get(), "download-row");
    gtk_widget_set_name(row->box, "download-row");

    row->icon = gtk_image_new_from_icon_name("folder-download-symbolic", GTK_ICON_SIZE_BUTTON);
    row->name = gtk_label_new(name.c_str());
    styled(row->name, provider.get(), "download-name");
    // One width for every name, so the rows' bars line up.
    gtk_label_set_ellipsize(GTK_LABEL(row->name), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_width_chars(GTK_LABEL(row->name), 32);
    gtk_label_set_max_width_chars(GTK_LABEL(row->name), 32);
    gtk_label_set_xalign(GTK_LABEL(row->name), 0);
    gtk_widget_set_name(row->name, "download-name");

    row->progress = gtk_progress_bar_new();
    gtk_widget_set_hexpand(row->progress, TRUE);
    gtk_widget_set_valign(row->progress, GTK_ALIGN_CENTER);
    gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(row->progress), 0.1);
    gtk_widget_set_name(row->progress, "download-progress");

    row->status = gtk_label_new(format_bytes(0, texts_).c_str());
    gtk_widget_set_name(row->status, "download-status");
    // A fixed width with right-aligned text keeps the progress bar from changing length as the
    // byte counts grow.
    gtk_label_set_width_chars(GTK_LABEL(row->status), 22);
    gtk_label_set_xalign(GTK_LABEL(row->status), 1);

    row->cancel = button(texts_.download_cancel.c_str(), nullptr, nullptr);
    gtk_widget_set_name(row->cancel, "download-cancel");
    row->open_folder = button(texts_.download_open_folder.c_str(), nullptr, nullptr);
    gtk_widget_set_name(row->open_folder, "download-open-folder");
    row->dismiss = button(nullptr, "window-close-symbolic", texts_.download_dismiss.c_str());
    gtk_widget_set_name(row->dismiss, "download-dismiss");

    // The comparison is true for the progress bar alone, so it gets the spare width and the other
    // parts keep their own.
    for (GtkWidget* part : {row->icon, row->name, row->progress, row->status})
        gtk_box_pack_start(GTK_BOX(row->box), part, part == row->progress, part == row->progress, 0);
    // Packing from the end puts the first widget outermost: dismiss sits at the far right, then
    // the folder button, then cancel.
    for (GtkWidget* part : {row->dismiss, row->open_folder, row->cancel})
        gtk_box_pack_end(GTK_BOX(row->box), part, FALSE, FALSE, 0);
    gtk_widget_show_all(row->box);
    // These two have to be hidden after gtk_widget_show_all(), which would otherwise bring them
    // back.
    gtk_widget_hide(row->open_folder);
    gtk_widget_hide(row->dismiss);

    // Moving the unique_ptr into the map below does not move the Row, so this address stays good
    // for the callbacks.
    Row* raw = row.get();
    using Clicked = void(GtkButton*, gpointer);
    connect<Clicked>(GTK_BUTTON(row->cancel), "clicked", on_cancel, raw);
    connect<Clicked>(GTK_BUTTON(row->open_folder), "clicked", on_open_folder, raw);
    connect<Clicked>(GTK_BUTTON(row->dismiss), "clicked", on_dismiss, raw);
    gtk_box_pack_start(GTK_BOX(rows_), row->box, FALSE, FALSE, 0);
    by_download_[download] = std::move(row);
    update_visibility();
}

// Reports for a download without a row, or for one that has ended, are dropped.
void DownloadBar::progress(WebKitDownload* download, std::uint64_t received, std::optional<std::uint64_t> total) {
    auto it = by_download_.find(download);
    if (it == by_download_.end() || !it->second->running) return;
    Row& row = *it->second;
    std::string status = format_bytes(received, texts_);
    // A total of 0 counts as unknown, which also avoids dividing by it. The fraction is capped:
    // 300 bytes received of an announced 200 gives 1.0, not 1.5.
    if (total && *total > 0) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.progress), std::min(1.0, double(received) / double(*total)));
        status = fill_text(texts_.download_progress, {{"received", status}, {"total", format_bytes(*total, texts_)}});
    } else {
        // Size unknown: the bar moves as data arrives.
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row.progress));
    }
    gtk_label_set_text(GTK_LABEL(row.status), status.c_str());
}

// Turns a running row into a finished one and starts its countdown. A download that has no row
// gets none here, unlike in failed().
void DownloadBar::finished(WebKitDownload* download, const std::filesystem::path& path, std::uint64_t size) {
    auto it = by_download_.find(download);
    if (it == by_download_.end()) return;
    Row& row = *it->second;
    row.running = false;
    row.path = path;
    // The saved file's name can differ from the one the row started with, so the label is set
    // again.
    gtk_label_set_text(GTK_LABEL(row.name), path.filename().c_str());
    // Setting a fraction also ends the pulsing of a download whose size was unknown.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.progress), 1.0);
    const std::string status = fill_text(texts_.download_done, {{"size", format_bytes(size, texts_)}});
    gtk_label_set_text(GTK_LABEL(row.status), status.c_str());
    gtk_widget_hide(row.cancel);
    // on_open_folder() calls show_in_folder_ unchecked, and an empty std::function would throw;
    // keeping the button hidden is what prevents that.
    if (show_in_folder_) gtk_widget_show(row.open_folder);
    gtk_widget_show(row.dismiss);
    // The Row must outlive this timeout or cancel it, which is why drop(), the destructor and
    // on_box_destroyed() all remove the source.
    row.expiry = g_timeout_add_seconds(finished_row_seconds, on_expire, &row);
}

// Shows a failure, adding a row first when the download broke off before it had one. No timeout is
// started, so the row stays until it is dismissed, removed or the window closes.
void DownloadBar::failed(WebKitDownload* download, const std::string& name) {
    auto it = by_download_.find(download);
    if (it == by_download_.end()) {
        if (box_ == nullptr) return;
        // With box_ present, started() is sure to add the row, so the lookup after it succeeds.
        started(download, name);
        it = by_download_.find(download);
    }
    Row& row = *it->second;
    row.running = false;
    gtk_label_set_text(GTK_LABEL(row.name), fill_text(texts_.download_failed, {{"name", name}}).c_str());
    // The rule for this class comes from the provider that started() put on the same label.
    gtk_style_context_add_class(gtk_widget_get_style_context(row.name), "download-failed");
    // The failure text is longer than a file name: -1 lifts the fixed width, and the limit grows
    // from 32 to 96 characters before the text is shortened.
    gtk_label_set_width_chars(GTK_LABEL(row.name), -1);
    gtk_label_set_max_width_chars(GTK_LABEL(row.name), 96);
    gtk_image_set_from_icon_name(GTK_IMAGE(row.icon), "dialog-warning-symbolic", GTK_ICON_SIZE_BUTTON);
    for (GtkWidget* part : {row.progress, row.status, row.cancel, row.open_folder}) gtk_widget_hide(part);
    gtk_widget_show(row.dismiss);
}

void DownloadBar::remove(WebKitDownload* download) {
    auto it = by_download_.find(download);
    if (it != by_download_.end()) drop(it->second.get());
}

// The one way a single row leaves the bar, used for dismissal, expiry and removal. The Row is
// freed when this returns, so callers must not touch it afterwards.
void DownloadBar::drop(Row* row) {
    if (row->expiry != 0) g_source_remove(std::exchange(row->expiry, 0));
    // Extracting the node instead of erasing it keeps the Row alive to the end of the function, so
    // its box can still be reached below.
    auto node = by_download_.extract(row->download.get());
    if (rows_ != nullptr) gtk_widget_destroy(row->box);
    // Comes after the extraction, so that taking out the last row finds the map empty and slides
    // the bar away.
    update_visibility();
}

void DownloadBar::update_visibility() {
    if (revealer_ != nullptr) gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), !by_download_.empty());
}

void DownloadBar::on_cancel(GtkButton*, gpointer data) {
    // The engine reports the cancellation; its handler then removes the row.
    webkit_download_cancel(static_cast<Row*>(data)->download.get());
}

void DownloadBar::on_open_folder(GtkButton*, gpointer data) {
    // Nothing to say when no file manager answers; the bar stays as it was.
    auto& row = *static_cast<Row*>(data);
    row.bar->show_in_folder_(row.path);
}

void DownloadBar::on_dismiss(GtkButton*, gpointer data) {
    auto& row = *static_cast<Row*>(data);
    row.bar->drop(&row);
}

// Fires once, when a finished row's time is up. With the pointer over the bar the row is just
// marked, and on_pointer() drops it later.
gboolean DownloadBar::on_expire(gpointer data) {
    auto& row = *static_cast<Row*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise a later
    // drop() would try to remove it again.
    row.expiry = 0;
    row.expired = true;
    if (!row.bar->hovered_) row.bar->drop(&row);
    return G_SOURCE_REMOVE;
}

gboolean DownloadBar::on_pointer(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto& bar = *static_cast<DownloadBar*>(data);
    // Moving onto a button of the bar is no leaving.
    if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    bar.hovered_ = event->type == GDK_ENTER_NOTIFY;
    if (bar.hovered_) return FALSE;
    // Rows are gathered first because drop() takes entries out of the map, which would invalidate
    // the loop's iterator.
    std::vector<Row*> expired;
    for (auto& [download, row] : bar.by_download_) {
        if (row->expired) expired.push_back(row.get());
    }
    for (Row* row : expired) bar.drop(row);
    return FALSE;
}

// Deleting needs the complete type, which is known here.
void DownloadBarDeleter::operator()(DownloadBar* bar) const { delete bar; }

// Wraps the view in a new bar owned by native and returns the outer box, which the caller puts
// where the view would have gone. The lambda keeps a reference to native, so native must stay at
// its address for as long as the bar exists.
GtkWidget* with_download_bar(Window::Native& native, GtkWidget* view) {
    // The button shows the file the way the window's download hook shows finished ones.
    std::function<void(const std::filesystem::path&)> show_in_folder;
    // Without a hook the function stays empty, and finished rows then show no folder button.
    if (native.options.download) {
        show_in_folder = [&native](const std::filesystem::path& path) {
            DownloadEvent event = download_event::ShowInFolder{path};
            if (native.owner != nullptr) native.options.download(*native.owner, event);
        };
    }
    native.downloads.reset(new DownloadBar(view, native.app->context().config.texts, std::move(show_in_folder)));
    return native.downloads->widget();
}

}  // namespace shell::gtk
