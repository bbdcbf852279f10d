// Where the pages of the shell's web views may go, on WebKitGTK: the guard in
// the web processes, every engine signal about navigation, and the popups that
// the new-window hook lets the engine open, kept to the same rules.
//
// The rules travel to the page's web process, whose extension refuses a
// top-level request or redirect before it leaves (web_extension/
// navigation_guard.cpp): the policy requests here do not say which frame
// navigates, and every later signal comes once the request is out. A refused
// load comes back as the failure of its rewritten address, and only then is
// its target put to the hook, which hands it on: once per refused load. A load
// the rules allow is put to the hook when its answer comes, before the page
// changes: the only question the engine asks of the top-level page alone.

#include <dlfcn.h>

#include <filesystem>
#include <memory>

#include "gtk_backend.hpp"
#include "shell/local_pages.hpp"
#include "shell/navigation_rules.hpp"
#include "web_extension/web_extension_protocol.hpp"

namespace shell::gtk {
namespace {

// The extension is installed beside the module that holds the shell (the
// program's interface library, or a test executable), in a folder of its
// own: the engine loads every library of the folder it is given.
std::filesystem::path extensions_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&extensions_folder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code error;
    auto module = std::filesystem::canonical(info.dli_fname, error);
    if (error) return {};
    return module.parent_path() / web_extensions_folder;
}

GVariant* registered_pages(const App::Native& native) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ts}"));
    for (const auto& [page, rules] : native.guarded_pages) g_variant_builder_add(&builder, "{ts}", page, rules.c_str());
    return g_variant_builder_end(&builder);
}

// Emitted before each web process starts: it learns every guarded page so far.
void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
    App::Native& native = *static_cast<App::Native*>(data);
    static const std::string folder = extensions_folder().string();
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, registered_pages(native));
}

// Hands the view's rules to its web processes, present and to come.
void register_page(ViewNavigation& navigation) {
    App::Native& app = navigation.app->native();
    guint64 page = webkit_web_view_get_page_id(navigation.view);
    std::string rules = navigation.rules.serialise();
    app.guarded_pages[page] = rules;
    // Web processes already running (a prewarmed one may host the page) hear of it now.
    WebKitUserMessage* message = webkit_user_message_new(std::string(guard_page_message).c_str(),
                                                         g_variant_new("(ts)", page, rules.c_str()));
    webkit_web_context_send_message_to_all_extensions(webkit_web_view_get_context(navigation.view), message);
}

void unregister_page(ViewNavigation& navigation) {
    navigation.signals.disconnect_all();
    if (navigation.view != nullptr)
        navigation.app->native().guarded_pages.erase(webkit_web_view_get_page_id(navigation.view));
    navigation.view = nullptr;
}

gboolean destroy_popup(gpointer popup) {
    gtk_widget_destroy(GTK_WIDGET(popup));
    return G_SOURCE_REMOVE;
}

// A top-level load was kept out of the view: a popup that has shown nothing
// has nothing to show, and closes (after the engine's signal has returned).
void cancelled(ViewNavigation& navigation) {
    if (navigation.popup != nullptr && !navigation.shown_page)
        g_idle_add_full(G_PRIORITY_DEFAULT, destroy_popup, g_object_ref(navigation.popup), g_object_unref);
}

// The rules kept `target` out of the view: the hook hears of it and hands it on.
void refuse(ViewNavigation& navigation, const Url& target) {
    (void)navigation.navigation(target);
    cancelled(navigation);
}

// Schemes whose loads are answered inside the program (the engine's own and
// the shell's local pages), so that no request leaves the machine.
bool stays_on_machine(const ViewNavigation& navigation, const Url& url) {
    std::string_view scheme = url.scheme();
    return scheme == "about" || scheme == "data" || scheme == "blob" ||
           is_local_page(navigation.app->context().config, url.text());
}

// What decides a top-level response: asked once, answered once.
struct TopLevelResponse {
    bool allowed = true;       // the rules and the navigation hook let its address be shown
    bool attachment = false;   // the server marks it as a file to save
    bool showable = true;      // the engine can show its type
    bool saves_files = false;  // the view saves what it cannot show (a window's own, not a popup's)
};

enum class ResponseAnswer { show, download, refuse };

ResponseAnswer decide_response(const TopLevelResponse& response) {
    if (!response.allowed) return ResponseAnswer::refuse;
    if (response.saves_files && (response.attachment || !response.showable)) return ResponseAnswer::download;
    return ResponseAnswer::show;
}

bool marked_as_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* disposition = nullptr;
    if (headers == nullptr || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
        return false;
    const glib::Chars owned(disposition);
    return g_ascii_strcasecmp(disposition, "attachment") == 0;
}

// The one question WebKitGTK asks of the top-level page alone, before it
// changes: the hook answers for the load's final target here (a refused one
// the guard let out is never shown), and what the engine cannot show, or the
// server marks as an attachment, is saved as a download instead of dropped.
TopLevelResponse response_facts(ViewNavigation& navigation, WebKitResponsePolicyDecision* response) {
    TopLevelResponse facts;
    const char* answered = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // A target that does not parse goes ahead. The hook hears of every other
    // one once, refused or not: it hands refused ones on.
    if (auto url = Url::parse(answered != nullptr ? answered : ""))
        facts.allowed = navigation.navigation(*url) && navigation.rules.allows(*url);
    facts.attachment = marked_as_attachment(webkit_response_policy_decision_get_response(response));
    facts.showable = webkit_response_policy_decision_is_mime_type_supported(response);
    facts.saves_files = navigation.popup == nullptr;
    return facts;
}

// With the guard active every navigation goes on, and the web process
// refuses top-level requests. Until then the view fails closed: only what
// stays on the machine loads, and a target the rules refuse is refused here,
// though it may be a frame's, since the engine does not say.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& navigation = *static_cast<ViewNavigation*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            if (navigation.guard == Guard::active) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            auto url = Url::parse(uri != nullptr ? uri : "");
            if (url && !navigation.rules.allows(*url)) refuse(navigation, *url);
            if (url && navigation.rules.allows(*url) && stays_on_machine(navigation, *url))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // Decided in "create", the one place every new-window request reaches.
            webkit_policy_decision_use(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            switch (decide_response(response_facts(navigation, response))) {
                case ResponseAnswer::show:
                    return FALSE;  // the engine's own answer: show it
                case ResponseAnswer::download:
                    webkit_policy_decision_download(decision);
                    return TRUE;
                case ResponseAnswer::refuse:
                    webkit_policy_decision_ignore(decision);
                    cancelled(navigation);
                    return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && std::string_view(uri) != "about:blank")
        static_cast<ViewNavigation*>(data)->shown_page = true;
}

// A top-level load the web process refused: the page being shown stays, with
// no error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*, gpointer data) {
    auto target = uri != nullptr ? refused_navigation_target(uri) : std::nullopt;
    if (!target) return FALSE;
    // The guard refuses only targets that parse.
    if (auto url = Url::parse(*target)) refuse(*static_cast<ViewNavigation*>(data), *url);
    return TRUE;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (guard_ready_message != webkit_user_message_get_name(message)) return FALSE;
    static_cast<ViewNavigation*>(data)->guard = Guard::active;
    return TRUE;
}

// The next web process has to say again that it guards the page.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& navigation = *static_cast<ViewNavigation*>(data);
    if (navigation.guard == Guard::active) navigation.guard = Guard::pending;
}

void on_popup_ready(WebKitWebView* view, gpointer) {
    GtkWidget* popup = gtk_widget_get_toplevel(GTK_WIDGET(view));
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
    GdkRectangle geometry{0, 0, 0, 0};
    webkit_window_properties_get_geometry(properties, &geometry);
    gtk_window_set_default_size(GTK_WINDOW(popup), geometry.width > 0 ? geometry.width : 800,
                                geometry.height > 0 ? geometry.height : 600);
    if (geometry.x != 0 || geometry.y != 0) gtk_window_move(GTK_WINDOW(popup), geometry.x, geometry.y);
    gtk_widget_show_all(popup);
}

void on_popup_close(WebKitWebView* view, gpointer) {
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

void on_popup_destroy(GtkWidget*, gpointer data) { unregister_page(*static_cast<ViewNavigation*>(data)); }

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);

void connect_view(ViewNavigation& navigation) {
    WebKitWebView* view = navigation.view;
    auto& s = navigation.signals;
    s.add(view, connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer)>(
                    view, "decide-policy", on_decide_policy, &navigation));
    s.add(view, connect<void(WebKitWebView*, WebKitLoadEvent, gpointer)>(view, "load-changed", on_load_changed,
                                                                         &navigation));
    s.add(view, connect<gboolean(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer)>(
                    view, "load-failed", on_load_failed, &navigation));
    s.add(view, connect<gboolean(WebKitWebView*, WebKitUserMessage*, gpointer)>(view, "user-message-received",
                                                                                on_user_message, &navigation));
    s.add(view, connect<void(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)>(
                    view, "web-process-terminated", on_web_process_terminated, &navigation));
    s.add(view, connect<GtkWidget*(WebKitWebView*, WebKitNavigationAction*, gpointer)>(view, "create", on_create,
                                                                                      &navigation));
}

// A popup the new-window hook allowed: a plain window around a related view
// (the opener's web process, so the page may script it), under the rules of
// the window that opened it.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto& opener = *static_cast<ViewNavigation*>(data);
    if (!opener.new_window) return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri != nullptr && *uri != '\0' ? uri : "about:blank";
    auto url = Url::parse(target);
    if (!url) return nullptr;
    if (opener.new_window(std::move(*url), WindowFeatures{}) != NewWindowAnswer::allow) return nullptr;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
    GtkWidget* related = webkit_web_view_new_with_related_view(view);
    gtk_container_add(GTK_CONTAINER(window), related);

    auto owned = std::make_unique<ViewNavigation>();
    ViewNavigation& popup = *owned;
    popup.app = opener.app;
    popup.view = WEBKIT_WEB_VIEW(related);
    popup.popup = GTK_WINDOW(window);
    popup.navigation = opener.navigation;
    popup.rules = opener.rules;
    popup.new_window = opener.new_window;
    // The popup's page lives in the opener's web process, which reads the
    // registration before the engine's answer to this request, so before any
    // request of the popup's: an active guard there guards the popup at once.
    popup.guard = opener.guard;
    register_page(popup);
    connect_view(popup);
    attach_popup_recovery(popup);
    popup.signals.add(related, connect<void(WebKitWebView*, gpointer)>(WEBKIT_WEB_VIEW(related), "ready-to-show",
                                                                       on_popup_ready, nullptr));
    popup.signals.add(related, connect<void(WebKitWebView*, gpointer)>(WEBKIT_WEB_VIEW(related), "close",
                                                                       on_popup_close, nullptr));
    popup.signals.add(related, connect<void(GtkWidget*, gpointer)>(related, "destroy", on_popup_destroy, &popup));
    // Freed with the view, once its signals can no longer run.
    g_object_set_data_full(G_OBJECT(related), "shell-navigation", owned.release(),
                           [](gpointer state) { delete static_cast<ViewNavigation*>(state); });
    return related;
}

}  // namespace

Result<> find_navigation_guard() {
    std::filesystem::path guard = extensions_folder() / SHELL_NAVIGATION_GUARD_FILE;
    std::error_code error;
    if (std::filesystem::is_regular_file(guard, error)) return {};
    return fail(Error::Category::engine, "the navigation guard is missing: " + guard.string());
}

void install_navigation_guard(App& app, WebKitWebContext* context) {
    App::Native& native = app.native();
    native.signals.add(context, connect<void(WebKitWebContext*, gpointer)>(context, "initialize-web-extensions",
                                                                          on_initialize_web_extensions, &native));
}

void attach_navigation(Window::Native& native) {
    native.navigation = std::make_unique<ViewNavigation>();
    ViewNavigation& navigation = *native.navigation;
    navigation.app = native.app;
    navigation.view = native.view;
    navigation.navigation = native.options.navigation;
    navigation.rules = *native.options.navigation_rules;
    navigation.new_window = native.options.new_window;
    register_page(navigation);
    connect_view(navigation);
}

void detach_navigation(Window::Native& native) {
    if (native.navigation) unregister_page(*native.navigation);
}

}  // namespace shell::gtk
