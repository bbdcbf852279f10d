// The find bar: an entry, the match count, previous, next and close, in the
// top right corner over the page, as browsers place it. Searches ignore case
// and wrap around. Its words are the program's (InterfaceTexts).

#include "gtk_find_bar.hpp"

#include <memory>
#include <string>

#include "shell_gtk/glib.hpp"

namespace shell::gtk {
namespace {

// Beyond this the engine stops counting (and highlighting).
constexpr guint max_match_count = 1000;
// Shared by search() and count_matches(), so that the number shown is counted by the same rules as
// the highlighted matches.
constexpr guint find_options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// The key under which the overlay widget carries its FindBar. It is the link from a view to its
// bar, and clearing it deletes the bar.
constexpr const char* data_key = "shell-find-bar";

}  // namespace

// Holds the widgets of one view's find bar and drives WebKit's find controller. Typing leads to
// search(), the arrows and keys to next() and previous(), and the controller's signals come back
// to show_count() or show_no_match(). The object belongs to its overlay widget, not to a C++
// owner, so it must be released through the overlay's object data.
class FindBar {
public:
    FindBar(WebKitWebView* view, const InterfaceTexts& texts);
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    [[nodiscard]] GtkWidget* overlay() const { return overlay_; }
    void open();
    void close();
    void search();
    void next();
    void previous();
    void show_count(guint count);
    void show_no_match();
    // Signals of the view and the bar point at this object: cut them while
    // they all still exist.
    void disconnect() { signals_.disconnect_all(); }

private:
    // A copy, so the bar does not depend on how long the caller's texts live.
    InterfaceTexts texts_;
    WebKitWebView* view_;              // owned by overlay_
    WebKitFindController* controller_;  // owned by view_
    GtkWidget* overlay_;                // owned by the view's former parent
    GtkWidget* revealer_;               // owned by overlay_
    GtkWidget* entry_;
    GtkWidget* count_;
    // Every connection that passes this object as data is recorded here, so that disconnect() can
    // cut them all before the object is freed.
    glib::SignalConnections signals_;
};

namespace {

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    // Clicking an arrow leaves the focus in the entry, so the user can go on typing.
    gtk_widget_set_focus_on_click(button, FALSE);
    return button;
}

void on_search_changed(GtkSearchEntry*, gpointer bar) { static_cast<FindBar*>(bar)->search(); }

// Enter goes to the next match, Shift+Enter to the previous one.
void on_activate(GtkEntry*, gpointer bar) {
    // The "activate" signal carries no key state, so Shift is read from the event being handled.
    // If there is no such event, the step goes forward.
    GdkModifierType state{};
    if (gtk_get_current_event_state(&state) && (state & GDK_SHIFT_MASK) != 0)
        static_cast<FindBar*>(bar)->previous();
    else
        static_cast<FindBar*>(bar)->next();
}

// The sender is an untyped pointer because these three handlers serve both the entry's key signals
// and the buttons' clicks.
void on_next(gpointer, gpointer bar) { static_cast<FindBar*>(bar)->next(); }
void on_previous(gpointer, gpointer bar) { static_cast<FindBar*>(bar)->previous(); }
void on_close(gpointer, gpointer bar) { static_cast<FindBar*>(bar)->close(); }

// "found-text" after a next or previous step counts only the match it moved
// to; the whole count comes from a count of its own.
void on_counted(WebKitFindController*, guint count, gpointer bar) {
    // A count of zero is shown as a failed search, with the entry marked, rather than as a number.
    if (count == 0)
        static_cast<FindBar*>(bar)->show_no_match();
    else
        static_cast<FindBar*>(bar)->show_count(count);
}
// Comes from the search itself, whereas on_counted() gets the result of the separate count; both
// can report that nothing matched.
void on_failed(WebKitFindController*, gpointer bar) { static_cast<FindBar*>(bar)->show_no_match(); }

// Runs when GTK tears the overlay down. The signals are cut first, because the next step frees the
// object they point at.
void on_overlay_destroy(GtkWidget* overlay, gpointer) {
    // The bar dies with its overlay; the object data's destructor frees it.
    if (auto* bar = static_cast<FindBar*>(g_object_get_data(G_OBJECT(overlay), data_key))) bar->disconnect();
    // Replacing the data with null runs the deleter that install_find_bar() registered, so the bar
    // is gone after this line and find_bar_of() can no longer return it.
    g_object_set_data(G_OBJECT(overlay), data_key, nullptr);
}

}  // namespace

// Builds the widgets and connects the signals but leaves the view where it is; install_find_bar()
// moves it into the overlay afterwards.
FindBar::FindBar(WebKitWebView* view, const InterfaceTexts& texts)
    : texts_(texts), view_(view), controller_(webkit_web_view_get_find_controller(view)),
      overlay_(gtk_overlay_new()) {
    entry_ = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), texts_.find_placeholder.c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
    count_ = gtk_label_new(nullptr);
    gtk_widget_set_name(count_, "find-bar-count");
    // Room for the count is kept even while the label is empty, so the buttons do not shift when a
    // short result appears.
    gtk_label_set_width_chars(GTK_LABEL(count_), 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(count_), "dim-label");
    GtkWidget* previous = icon_button("go-up-symbolic", texts_.find_previous.c_str());
    GtkWidget* next = icon_button("go-down-symbolic", texts_.find_next.c_str());
    GtkWidget* close = icon_button("window-close-symbolic", texts_.find_close.c_str());
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);

    // The linked style class draws the two arrows joined as one control, which is why they get a
    // box of their own.
    GtkWidget* arrows = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(arrows), GTK_STYLE_CLASS_LINKED);
    gtk_container_add(GTK_CONTAINER(arrows), previous);
    gtk_container_add(GTK_CONTAINER(arrows), next);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(row), entry_);
    gtk_container_add(GTK_CONTAINER(row), count_);
    gtk_container_add(GTK_CONTAINER(row), arrows);
    gtk_container_add(GTK_CONTAINER(row), close);

    // The theme's floating-notification frame: opaque, rounded, shadowed.
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(frame), "app-notification");
    gtk_container_add(GTK_CONTAINER(frame), row);

    revealer_ = gtk_revealer_new();
    gtk_widget_set_name(revealer_, "find-bar");
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    // Aligned to the end and the top, the revealer covers just its own corner and leaves the rest
    // of the page clickable.
    gtk_widget_set_halign(revealer_, GTK_ALIGN_END);
    gtk_widget_set_valign(revealer_, GTK_ALIGN_START);
    gtk_widget_set_margin_end(revealer_, 16);
    gtk_container_add(GTK_CONTAINER(revealer_), frame);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), revealer_);
    // Makes the contents visible inside the revealer, which itself stays closed until open()
    // reveals it.
    gtk_widget_show_all(revealer_);

    auto& s = signals_;
    // GtkSearchEntry sends this a short moment after the last keystroke, so a quickly typed word
    // does not start a search for every letter.
    s.add(entry_, glib::connect<void(GtkSearchEntry*, gpointer)>(GTK_SEARCH_ENTRY(entry_), "search-changed",
                                                           on_search_changed, this));
    s.add(entry_, glib::connect<void(GtkEntry*, gpointer)>(GTK_ENTRY(entry_), "activate", on_activate, this));
    // Ctrl+G and Shift+Ctrl+G, and Esc, as the search entry binds them.
    s.add(entry_, glib::connect<void(gpointer, gpointer)>(entry_, "next-match", on_next, this));
    s.add(entry_, glib::connect<void(gpointer, gpointer)>(entry_, "previous-match", on_previous, this));
    s.add(entry_, glib::connect<void(gpointer, gpointer)>(entry_, "stop-search", on_close, this));
    s.add(next, glib::connect<void(gpointer, gpointer)>(next, "clicked", on_next, this));
    s.add(previous, glib::connect<void(gpointer, gpointer)>(previous, "clicked", on_previous, this));
    s.add(close, glib::connect<void(gpointer, gpointer)>(close, "clicked", on_close, this));
    // The controller belongs to the view and not to this bar, so its two connections have to be
    // cut as well before the bar is freed.
    s.add(controller_, glib::connect<void(WebKitFindController*, guint, gpointer)>(controller_, "counted-matches",
                                                                             on_counted, this));
    s.add(controller_, glib::connect<void(WebKitFindController*, gpointer)>(controller_, "failed-to-find-text",
                                                                      on_failed, this));
}

// Can be called while the bar is already open: it then takes the focus back and searches again.
void FindBar::open() {
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
    gtk_widget_grab_focus(entry_);  // selects the entry's text, so typing replaces it
    // The entry keeps its text over a close, but close() ended the search, so highlights and count
    // have to be made anew.
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) search();
}

// Finishing the search removes the highlights from the page. The focus goes back to the view so
// that the keyboard works on the page again.
void FindBar::close() {
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
    webkit_find_controller_search_finish(controller_);
    gtk_label_set_text(GTK_LABEL(count_), "");
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Starts over with the entry's current text. The results arrive later through the controller's
// signals, so nothing is shown here except the cleared state.
void FindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    // The mark of an earlier failed search goes at once, before the new result is known.
    gtk_style_context_remove_class(gtk_widget_get_style_context(entry_), GTK_STYLE_CLASS_ERROR);
    // An emptied entry ends the search, which also takes the old highlights off the page.
    if (text == nullptr || *text == '\0') {
        webkit_find_controller_search_finish(controller_);
        gtk_label_set_text(GTK_LABEL(count_), "");
        return;
    }
    // This call highlights the matches and gives next() and previous() something to step through;
    // the one below only asks for the number.
    webkit_find_controller_search(controller_, text, find_options, max_match_count);
    webkit_find_controller_count_matches(controller_, text, find_options, max_match_count);
}

// Steps to the following match without counting again, as the total stays the same. With an empty
// entry there is nothing to look for.
void FindBar::next() {
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return;
    // After the page changed under a finished search, start it again.
    if (webkit_find_controller_get_search_text(controller_) == nullptr) return search();
    webkit_find_controller_search_next(controller_);
}

void FindBar::previous() {
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return;
    // As in next(), a controller without a search text has no search to step through, so a new one
    // is started.
    if (webkit_find_controller_get_search_text(controller_) == nullptr) return search();
    webkit_find_controller_search_previous(controller_);
}

// Picks one of three texts. A count of 1 has wording of its own, 2 to 1000 are shown as they are,
// and from 1001 on the text for many matches names the limit of 1000.
void FindBar::show_count(guint count) {
    gtk_style_context_remove_class(gtk_widget_get_style_context(entry_), GTK_STYLE_CLASS_ERROR);
    const std::string text = count > max_match_count
                                 ? fill_text(texts_.find_many_matches, {{"count", std::to_string(max_match_count)}})
                             : count == 1 ? texts_.find_one_match
                                          : fill_text(texts_.find_matches, {{"count", std::to_string(count)}});
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
}

// The error class colours the entry. It stays until search() or show_count() removes it.
void FindBar::show_no_match() {
    gtk_style_context_add_class(gtk_widget_get_style_context(entry_), GTK_STYLE_CLASS_ERROR);
    gtk_label_set_text(GTK_LABEL(count_), texts_.find_no_match.c_str());
}

// Puts an overlay where the view was and the view inside it, then hands the bar to that overlay.
// The view must already have a parent; without one nothing is changed and null is returned. A
// second call for the same view returns the bar it already has.
FindBar* install_find_bar(WebKitWebView* view, const InterfaceTexts& texts) {
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent == nullptr) return nullptr;
    if (FindBar* existing = find_bar_of(view)) return existing;

    // The view keeps its place in a box, and its packing, inside the overlay.
    int position = -1;
    // Stays -1 when the parent is not a box, and the overlay is then left wherever the container
    // puts it.
    if (GTK_IS_BOX(parent)) gtk_container_child_get(GTK_CONTAINER(parent), widget, "position", &position, nullptr);
    auto bar = std::make_unique<FindBar>(view, texts);
    GtkWidget* overlay = bar->overlay();
    g_object_ref(view);  // across the move from one parent to the other
    gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_container_add(GTK_CONTAINER(overlay), widget);
    g_object_unref(view);
    // Adding to a box with gtk_container_add() does not ask for spare room, so the overlay has to
    // claim it itself for the page to fill the window.
    gtk_widget_set_hexpand(overlay, TRUE);
    gtk_widget_set_vexpand(overlay, TRUE);
    gtk_container_add(GTK_CONTAINER(parent), overlay);
    // The overlay was added at the end. If the view stood at position 0 with another widget after
    // it, the overlay arrives at 1 and is moved back to 0.
    if (position >= 0) gtk_box_reorder_child(GTK_BOX(parent), overlay, position);
    gtk_widget_show(overlay);

    FindBar* raw = bar.release();
    // From here the overlay owns the bar, and the lambda deletes it when the data is cleared or
    // the overlay is finalized.
    g_object_set_data_full(G_OBJECT(overlay), data_key, raw, [](gpointer p) { delete static_cast<FindBar*>(p); });
    // Finalization alone would come too late to cut the signals, since the view and the entry may
    // be gone by then; "destroy" comes earlier.
    glib::connect<void(GtkWidget*, gpointer)>(overlay, "destroy", on_overlay_destroy, nullptr);
    return raw;
}

// FindBar is defined in this file alone, so code elsewhere can hold a pointer to it but needs this
// function to open it.
void open_find_bar(FindBar& bar) { bar.open(); }

// Works because the overlay is the view's direct parent once a bar is installed. Before that the
// parent carries no such data, and the result is null, as it is for a view without a parent.
// Wrapping the view in another container would break the lookup.
FindBar* find_bar_of(WebKitWebView* view) {
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
    return parent != nullptr ? static_cast<FindBar*>(g_object_get_data(G_OBJECT(parent), data_key)) : nullptr;
}

}  // namespace shell::gtk
