// A page whose web process stops responding is waited for: after a stretch
// without a response the user is asked, beside the page, whether to wait or
// to reload it; a page that responds again takes the question away. Reloading
// ends the stuck process first, since a reload would wait for it.

#include "gtk_backend.hpp"
#include "shell/unresponsive_question.hpp"

namespace shell::gtk {

struct UnresponsivePage {
    Window::Native* native = nullptr;
    UnresponsiveQuestion question;
    guint timer = 0;              // the source that brings the question when it is due
    GtkWidget* dialog = nullptr;  // while the question is up; weak: the window's destruction takes it

    explicit UnresponsivePage(std::chrono::milliseconds after) : question(after) {}
    ~UnresponsivePage();
};

void UnresponsivePageDeleter::operator()(UnresponsivePage* page) const { delete page; }

namespace {

using Clock = UnresponsiveQuestion::Clock;

void schedule(UnresponsivePage& page);

void close_dialog(UnresponsivePage& page) {
    GtkWidget* dialog = std::exchange(page.dialog, nullptr);
    if (dialog == nullptr) return;
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&page.dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

UnresponsivePage::~UnresponsivePage() {
    if (timer != 0) g_source_remove(timer);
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

void on_responsiveness(GObject* view, GParamSpec*, gpointer data) {
    auto& page = *static_cast<UnresponsivePage*>(data);
    if (page.native->destroyed) return;
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))) {
        if (page.question.responsive()) close_dialog(page);
        schedule(page);
        return;
    }
    page.question.unresponsive(Clock::now());
    schedule(page);
}

// A new web process (after a crash or a reload) starts responsive.
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& page = *static_cast<UnresponsivePage*>(data);
    if (page.question.responsive()) close_dialog(page);
    schedule(page);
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
}

}  // namespace shell::gtk
