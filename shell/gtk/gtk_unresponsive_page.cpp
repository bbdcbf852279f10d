// A page whose web process stops responding is waited for: after a stretch
// without a response the user is asked, beside the page, whether to wait or
// to reload it; a page that responds again takes the question away. Reloading
// ends the stuck process first, since a reload would wait for it.
//
// The engine finds a process unresponsive only when it leaves a key press (or
// one of the engine's own calls) unanswered; a click into a stopped page is
// queued without a word. So each click, key press or scroll that reaches the
// view also asks the page's web process to answer (the navigation guard's
// extension replies from the page's main thread, the one a long script or a
// stopped process holds), and the page counts as not responding until it
// does. Input is what browsers watch too: a page left alone is not asked
// about.

#include "gtk_backend.hpp"
#include "shell/unresponsive_question.hpp"
#include "web_extension/web_extension_protocol.hpp"

namespace shell::gtk {

struct UnresponsivePage {
    Window::Native* native = nullptr;
    UnresponsiveQuestion question;
    guint timer = 0;              // the source that brings the question when it is due
    GtkWidget* dialog = nullptr;  // while the question is up; weak: the window's destruction takes it
    bool engine_unresponsive = false;  // as the view's property last said
    GCancellable* check = nullptr;     // the check the page has not answered yet

    explicit UnresponsivePage(std::chrono::milliseconds after) : question(after) {}
    ~UnresponsivePage();
};

void UnresponsivePageDeleter::operator()(UnresponsivePage* page) const { delete page; }

namespace {

using Clock = UnresponsiveQuestion::Clock;

void schedule(UnresponsivePage& page);

// A check given up: its callback then hears of the cancellation and does nothing.
void drop_check(UnresponsivePage& page) {
    GCancellable* check = std::exchange(page.check, nullptr);
    if (check == nullptr) return;
    g_cancellable_cancel(check);
    g_object_unref(check);
}

void close_dialog(UnresponsivePage& page) {
    GtkWidget* dialog = std::exchange(page.dialog, nullptr);
    if (dialog == nullptr) return;
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&page.dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

UnresponsivePage::~UnresponsivePage() {
    if (timer != 0) g_source_remove(timer);
    drop_check(*this);
    close_dialog(*this);
}

namespace {

void on_response(GtkDialog*, gint response, gpointer data) {
    auto& page = *static_cast<UnresponsivePage*>(data);
    close_dialog(page);
    if (response == GTK_RESPONSE_ACCEPT) {
        page.question.reload();
        WebKitWebView* view = page.native->view;
        webkit_web_view_terminate_web_process(view);
        webkit_web_view_reload(view);
        return;
    }
    // "Wait", Escape or the dialog's close button: asked again after another stretch.
    page.question.wait(Clock::now());
    schedule(page);
}

void ask(UnresponsivePage& page) {
    Window::Native& native = *page.native;
    const InterfaceTexts& texts = native.app->context().config.texts;
    GtkWidget* dialog = gtk_message_dialog_new(native.window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", texts.unresponsive_title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.unresponsive_message.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), texts.unresponsive_wait.c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), texts.unresponsive_reload.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    gtk_window_set_title(GTK_WINDOW(dialog), native.app->context().config.product_name.c_str());
    gtk_widget_set_name(dialog, "unresponsive-question");
    page.dialog = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&page.dialog));
    connect<void(GtkDialog*, gint, gpointer)>(GTK_DIALOG(dialog), "response", on_response, &page);
    gtk_widget_show(dialog);
}

gboolean on_due(gpointer data) {
    auto& page = *static_cast<UnresponsivePage*>(data);
    page.timer = 0;
    if (page.native->destroyed) return G_SOURCE_REMOVE;
    if (page.question.ask(Clock::now()))
        ask(page);
    else
        schedule(page);
    return G_SOURCE_REMOVE;
}

// A timer for when the question is due, replacing any earlier one.
void schedule(UnresponsivePage& page) {
    if (page.timer != 0) g_source_remove(std::exchange(page.timer, 0));
    auto due = page.question.due_at();
    if (!due) return;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    page.timer = g_timeout_add(guint(std::max<std::int64_t>(0, wait.count())), on_due, &page);
}

// Either witness says the page is not responding: the stretch runs from the
// first; both must see it respond to withdraw the question.
void update(UnresponsivePage& page) {
    if (page.engine_unresponsive || page.check != nullptr)
        page.question.unresponsive(Clock::now());
    else if (page.question.responsive())
        close_dialog(page);
    schedule(page);
}

void on_responsiveness(GObject* view, GParamSpec*, gpointer data) {
    auto& page = *static_cast<UnresponsivePage*>(data);
    if (page.native->destroyed) return;
    page.engine_unresponsive = !webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view));
    update(page);
}

// Any end of the check counts as an answer: a reply, an error from a process
// that is gone (its successor starts responsive), a message nobody handled.
void on_check_answered(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (reply != nullptr) g_object_unref(reply);
    // Cancelled only where the check was given up, perhaps with the page: `data` may be gone.
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (cancelled) return;
    auto& page = *static_cast<UnresponsivePage*>(data);
    g_clear_object(&page.check);
    if (!page.native->destroyed) update(page);
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
    auto& page = *static_cast<UnresponsivePage*>(data);
    if (page.native->destroyed || page.check != nullptr) return FALSE;
    page.check = g_cancellable_new();
    WebKitUserMessage* message = webkit_user_message_new(std::string(responsiveness_check_message).c_str(), nullptr);
    webkit_web_view_send_message_to_page(page.native->view, message, page.check, on_check_answered, &page);
    update(page);
    return FALSE;  // the event goes on to the page
}

// A new web process (after a crash or a reload) starts responsive; a check
// the old one left unanswered is not waited for.
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& page = *static_cast<UnresponsivePage*>(data);
    page.engine_unresponsive = false;
    drop_check(page);
    update(page);
}

}  // namespace

void attach_unresponsive_question(Window::Native& native) {
    native.unresponsive.reset(new UnresponsivePage(native.app->recovery_settings().unresponsive_question_after));
    UnresponsivePage& page = *native.unresponsive;
    page.native = &native;
    // The window's connections: they go before the view does, and the page with the window's state.
    native.signals.add(native.view, connect<void(GObject*, GParamSpec*, gpointer)>(
                                        G_OBJECT(native.view), "notify::is-web-process-responsive",
                                        on_responsiveness, &page));
    native.signals.add(native.view, connect<void(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)>(
                                        native.view, "web-process-terminated", on_terminated, &page));
    for (const char* input : {"button-press-event", "key-press-event", "scroll-event"})
        native.signals.add(native.view, connect<gboolean(GtkWidget*, GdkEvent*, gpointer)>(
                                            GTK_WIDGET(native.view), input, on_input, &page));
}

}  // namespace shell::gtk
