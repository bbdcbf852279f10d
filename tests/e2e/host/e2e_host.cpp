// The real program with a test harness around it: the same builder, context
// and setup hook, plus
//  - the engine's proxy and TLS settings pointed at a local stand-in of the
//    platform (E2E_PROXY=host:port), set here only, never by the product;
//  - a control channel on stdin/stdout, one JSON object per line:
//      {"id":1,"cmd":"eval","script":"document.title"} -> {"id":1,"ok":true,"value":"KORVENA"}
//      {"id":2,"cmd":"url"} / "geometry" / "close" / "op" with "op":"maximize"...
//    Unsolicited lines carry "event" (e.g. page loads) for the test's log;
//    "download-finished" comes after the program's download hook has run
//    (the hook's Finished event: "destination" is the saved file);
//    "context-menu" lists the engine's menu for a right click (not shown).
//  - E2E_UNRESPONSIVE_MS, E2E_RECOVERIES and E2E_RECOVERY_STRETCH_MS set the
//    shell's recovery settings, so tests wait for events rather than minutes;
//  - with E2E_FAKE_CLOCK=1, a clock the test drives in every page of the main
//    window: setTimeout and AbortSignal.timeout only note what they were asked
//    for, and fire when the test says so (window.__relogio).

#include <glib-unix.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "baixar.hpp"
#include "configuracao.hpp"
#include "configurar.hpp"
#include "instancia.hpp"
#include "primeira_copia.hpp"
#include "programa.hpp"
#include "single_instance/linux/facility.hpp"
#include "shell_gtk/backend.hpp"
#include "shell_gtk/glib.hpp"

#include <gdk/gdkx.h>
#include <unistd.h>

namespace {

using nlohmann::json;

// Dumping without indentation escapes line breaks inside strings, so one message is always one
// line. The flush is needed because stdout is fully buffered on a pipe: without it the test would
// wait for an answer still sitting in the buffer.
void send(const json& message) {
    std::string line = message.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The payload goes under "value" on success and under "error" on failure. The request's id is sent
// back because eval and main_resource answer from callbacks, possibly after later requests; a
// request without an id gets 0.
void reply(const json& request, bool ok, json value) {
    json out{{"id", request.value("id", 0)}, {"ok", ok}};
    out[ok ? "value" : "error"] = std::move(value);
    send(out);
}

// "inner" and "outer" are left out when the shell cannot tell them, while the flags fall back to
// false and the scale to 1.0. A false flag can therefore also mean that the state was unknown.
json geometry(shell::Window& window) {
    json out;
    if (auto size = window.inner_size()) out["inner"] = {size->width, size->height};
    if (auto position = window.outer_position()) out["outer"] = {position->x, position->y};
    out["maximized"] = window.is_maximized().value_or(false);
    out["minimized"] = window.is_minimized().value_or(false);
    out["fullscreen"] = window.is_fullscreen().value_or(false);
    out["visible"] = window.is_visible().value_or(false);
    out["decorated"] = window.is_decorated().value_or(false);
    out["scale"] = window.scale_factor().value_or(1.0);
    if (GtkWindow* gtk = shell::gtk::gtk_window(window)) {
        out["active"] = bool(gtk_window_is_active(gtk));
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
        // The id exists only once the widget has a GDK window and the display is X11, so under
        // Wayland the key is missing. It is sent as text, not as a number.
        if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) out["xid"] = std::to_string(gdk_x11_window_get_xid(gdk));
    }
    if (WebKitWebView* view = shell::gtk::web_view(window)) {
        out["zoom"] = webkit_web_view_get_zoom_level(view);
        out["view_focus"] = bool(gtk_widget_has_focus(GTK_WIDGET(view)));
    }
    return out;
}

// Arguments the request leaves out get defaults: a bare "fullscreen" turns it on and needs
// "on":false to leave, and a "move" with only x goes to y 0. An unknown name comes back as a
// failure, which handle turns into an error reply.
shell::Result<> window_op(shell::Window& window, const json& request) {
    std::string op = request.value("op", "");
    if (op == "maximize") return window.maximize();
    if (op == "unmaximize") return window.unmaximize();
    if (op == "minimize") return window.minimize();
    if (op == "unminimize") return window.unminimize();
    if (op == "focus") return window.set_focus();
    if (op == "fullscreen") return window.set_fullscreen(request.value("on", true));
    if (op == "move") return window.set_outer_position({request.value("x", 0), request.value("y", 0)});
    if (op == "resize")
        return window.set_inner_size({request.value("width", 0u), request.value("height", 0u)});
    if (op == "load") {
        // This only starts the load, so the reply goes out before the page has arrived. For the
        // main window the end is told by the "load-finished" event.
        webkit_web_view_load_uri(shell::gtk::web_view(window), request.value("url", "about:blank").c_str());
        return {};
    }
    return shell::fail(shell::Error::Category::parse, "unknown op " + op);
}

// The shown widgets that carry a name of their own, in window coordinates,
// with what a user reads on them: the native parts of the window, as tests see them.
void list_widgets(GtkWidget* widget, GtkWidget* toplevel, json& out) {
    // An unmapped widget ends the walk for its whole subtree, since nothing inside it can be on
    // screen either.
    if (!gtk_widget_get_mapped(widget)) return;
    const char* name = gtk_widget_get_name(widget);
    // GTK answers with the type name when no name was set, so equality means unnamed. Such a
    // widget is not listed but its children are still visited: a named label inside a plain GtkBox
    // is found.
    if (name != nullptr && std::string(name) != G_OBJECT_TYPE_NAME(widget)) {
        int x = 0, y = 0;
        // An allocation's own x and y are not measured from the top-level widget, so the position
        // comes from translating the widget's corner 0,0 and only the width and height are taken
        // from the allocation.
        gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
        GtkAllocation area;
        gtk_widget_get_allocation(widget, &area);
        json item{{"name", name}, {"type", G_OBJECT_TYPE_NAME(widget)}, {"x", x}, {"y", y},
                  {"width", area.width}, {"height", area.height}, {"focus", bool(gtk_widget_has_focus(widget))}};
        if (GTK_IS_LABEL(widget)) item["text"] = gtk_label_get_text(GTK_LABEL(widget));
        // A button built around another widget, such as an icon, has no label; a null pointer must
        // not reach the JSON string.
        if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
            item["text"] = gtk_button_get_label(GTK_BUTTON(widget));
        if (GTK_IS_PROGRESS_BAR(widget))
            item["fraction"] = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget));
        // This turns true only when the opening animation has ended, so a test can wait for it
        // before relying on positions.
        if (GTK_IS_REVEALER(widget)) item["revealed"] = bool(gtk_revealer_get_child_revealed(GTK_REVEALER(widget)));
        out.push_back(std::move(item));
    }
    if (GTK_IS_CONTAINER(widget)) {
        // The list nodes belong to the caller but the widgets do not, hence a plain g_list_free
        // after the walk.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next)
            list_widgets(GTK_WIDGET(child->data), toplevel, out);
        g_list_free(children);
    }
}

// The first widget under `root`, itself included, that `matches`.
template <class Matches>
GtkWidget* find_in(GtkWidget* root, const Matches& matches) {
    // Parents are tried before their children and siblings in container order. A match deep down
    // stops every loop above it through the found == nullptr condition, and each level still frees
    // its own list.
    if (matches(root)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        found = find_in(GTK_WIDGET(child->data), matches);
    g_list_free(children);
    return found;
}

// Unlike list_widgets this also finds widgets that are not on screen. Unnamed widgets answer with
// their type name, so "GtkBox" would match the first unnamed box.
GtkWidget* find_widget(GtkWidget* root, const std::string& name) {
    return find_in(root, [&](GtkWidget* widget) { return name == gtk_widget_get_name(widget); });
}

// A widget of the window by its name: whether it is on screen, and its text.
json describe_widget(shell::Window& window, const std::string& name) {
    GtkWidget* widget = find_widget(GTK_WIDGET(shell::gtk::gtk_window(window)), name);
    // A missing widget becomes JSON null in a reply that is still ok, which lets a test tell "does
    // not exist" from "exists but is hidden", the latter being "shown":false.
    if (widget == nullptr) return nullptr;
    bool shown = gtk_widget_is_drawable(widget);
    // A closed revealer can itself still be mapped, so being drawable is not enough: its child
    // must be fully revealed too.
    if (GTK_IS_REVEALER(widget)) shown = shown && gtk_revealer_get_child_revealed(GTK_REVEALER(widget));
    json out{{"shown", shown}};
    if (GTK_IS_LABEL(widget)) out["text"] = gtk_label_get_text(GTK_LABEL(widget));
    return out;
}

// The application's visible top-level windows: type and title.
json toplevels() {
    // Started as an array so that no visible window gives [] and not null.
    json out = json::array();
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        // GTK lists menus and tooltips as well, as popup windows, along with windows that were
        // created but are hidden; both are skipped.
        if (!gtk_widget_get_visible(widget) || gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL)
            continue;
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        out.push_back({{"type", G_OBJECT_TYPE_NAME(widget)}, {"title", title != nullptr ? title : ""}});
    }
    g_list_free(windows);
    return out;
}

// The comparison is exact and runs on the label as it was set, so a mnemonic underscore counts: a
// button made with "_Salvar" is not found as "Salvar".
GtkWidget* find_button(GtkWidget* root, const std::string& label) {
    return find_in(root, [&](GtkWidget* widget) {
        const char* text = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
        return text != nullptr && label == text;
    });
}

// Clicks the button labelled `label` of a shown top-level window of the application.
bool press(const std::string& label) {
    // Windows are searched in GTK's order and the first match wins, so a label present in two
    // visible windows clicks only one of them.
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* button = nullptr;
    for (GList* item = windows; item != nullptr && button == nullptr; item = item->next)
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) button = find_button(GTK_WIDGET(item->data), label);
    g_list_free(windows);
    // The "clicked" handlers run inside this call, so their direct effects are in place before the
    // reply is sent. They may close windows, which is why the list is finished with first.
    if (button != nullptr) gtk_button_clicked(GTK_BUTTON(button));
    return button != nullptr;
}

// Answers one request with one reply, at once except for eval and main_resource, which reply from
// a callback. The window defaults to the main one, and every command but ping needs it to exist,
// even those about the whole application such as toplevels and press.
void handle(shell::App& app, const json& request) {
    std::string cmd = request.value("cmd", "");
    std::string label = request.value("window", std::string(korvena::JANELA_PRINCIPAL));
    shell::Window* window = app.window(label);
    // Answered before the window check, so a test can still tell that the program is alive once
    // the window is gone.
    if (cmd == "ping") return reply(request, true, "pong");
    if (window == nullptr) return reply(request, false, "no window " + label);
    if (cmd == "eval") {
        // The request is captured by value because the answer may come after on_stdin has dropped
        // its own copy. The script's result is JSON text and is parsed before sending, so a title
        // arrives as KORVENA and not with a second pair of quotes.
        window->evaluate_script(request.value("script", ""), [request](shell::Result<std::string> result) {
            if (!result) return reply(request, false, result.error().describe());
            reply(request, true, json::parse(*result, nullptr, false));
        });
        return;
    }
    if (cmd == "url") return reply(request, true, window->url());
    if (cmd == "widgets") {
        json widgets = json::array();
        GtkWidget* toplevel = GTK_WIDGET(shell::gtk::gtk_window(*window));
        if (toplevel != nullptr) list_widgets(toplevel, toplevel, widgets);
        return reply(request, true, widgets);
    }
    if (cmd == "widget") return reply(request, true, describe_widget(*window, request.value("name", "")));
    if (cmd == "toplevels") return reply(request, true, toplevels());
    // Here "ok" itself carries the outcome: false with a null "error" means that no visible window
    // had such a button.
    if (cmd == "press") return reply(request, press(request.value("label", "")), nullptr);
    if (cmd == "spelling") {
        WebKitWebContext* context = shell::gtk::web_context(app);
        json languages = json::array();
        // The array ends with a null pointer and belongs to the context, so it is not freed; with
        // no languages set the pointer itself may be null and the list stays empty.
        if (const gchar* const* names = webkit_web_context_get_spell_checking_languages(context))
            for (; *names != nullptr; ++names) languages.push_back(*names);
        return reply(request, true,
                     {{"enabled", bool(webkit_web_context_get_spell_checking_enabled(context))},
                      {"languages", languages}});
    }
    if (cmd == "can_go_back") return reply(request, true, bool(webkit_web_view_can_go_back(shell::gtk::web_view(*window))));
    if (cmd == "geometry") return reply(request, true, geometry(*window));
    if (cmd == "main_resource") {
        WebKitWebResource* resource = webkit_web_view_get_main_resource(shell::gtk::web_view(*window));
        // WebKit has no main resource until something has been loaded in the view.
        if (resource == nullptr) return reply(request, false, "no main resource");
        json headers = json::object();
        if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
            // Responses that did not come over HTTP may have no headers; the reply then carries an
            // empty object.
            if (SoupMessageHeaders* raw = webkit_uri_response_get_http_headers(response)) {
                SoupMessageHeadersIter it;
                soup_message_headers_iter_init(&it, raw);
                // Headers are stored by name, so when one is repeated the last value replaces the
                // earlier ones.
                const char *name = nullptr, *value = nullptr;
                while (soup_message_headers_iter_next(&it, &name, &value)) headers[name] = value;
            }
        }
        // The body is fetched asynchronously, and a C callback cannot capture anything, so the
        // request and the headers gathered so far travel in a heap pair passed as user data.
        webkit_web_resource_get_data(
            resource, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Taking ownership first frees the pair on the failure path as well as on success.
                std::unique_ptr<std::pair<json, json>> pending(static_cast<std::pair<json, json>*>(data));
                gsize length = 0;
                guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, nullptr);
                if (bytes == nullptr) return reply(pending->first, false, "no data");
                // The body may be an image or other bytes that are not UTF-8, which a JSON string
                // cannot hold, so it is sent as Base64.
                gchar* encoded = g_base64_encode(bytes, length);
                g_free(bytes);
                reply(pending->first, true, {{"headers", pending->second}, {"data", encoded}});
                g_free(encoded);
            },
            new std::pair<json, json>(request, headers));
        return;
    }
    if (cmd == "close") {
        auto closed = window->close();
        // A default json() is null, so a successful close or op replies with "value":null.
        return reply(request, bool(closed), closed ? json() : json(closed.error().describe()));
    }
    if (cmd == "op") {
        auto done = window_op(*window, request);
        return reply(request, bool(done), done ? json() : json(done.error().describe()));
    }
    reply(request, false, "unknown command " + cmd);
}

// The state behind on_stdin, passed to it as user data. The app pointer is null until the setup
// hook fills it, which must happen before the stdin source is added.
struct Control {
    shell::App* app;
    // Bytes received after the last newline: the beginning of a request whose rest has not
    // arrived.
    std::string pending;
};

// Called by the main loop when stdin has something to give. It reads once per call, so it does not
// block waiting for more; what does not fit the buffer makes the loop call again. Handling
// requests here keeps them on the GTK thread.
gboolean on_stdin(gint fd, GIOCondition condition, gpointer data) {
    auto& control = *static_cast<Control*>(data);
    char buffer[65536];
    // A hang-up without data leaves n at 0. The source must then be removed, because a closed pipe
    // stays ready and would wake the loop without end.
    ssize_t n = (condition & G_IO_IN) ? read(fd, buffer, sizeof buffer) : 0;
    if (n <= 0) return G_SOURCE_REMOVE;  // the test closed its end: keep running
    control.pending.append(buffer, std::size_t(n));
    // A read may hold several requests or part of one: after {"id":1} with its newline and then
    // {"id", the first is handled and {"id" waits in pending for the next read.
    for (auto end = control.pending.find('\n'); end != std::string::npos; end = control.pending.find('\n')) {
        std::string line = control.pending.substr(0, end);
        control.pending.erase(0, end + 1);
        json request = json::parse(line, nullptr, false);
        if (request.is_discarded()) {
            // The id of an unreadable line is unknown, so this answer has none; the lines after it
            // are still handled.
            send({{"ok", false}, {"error", "not JSON"}});
            continue;
        }
        handle(*control.app, request);
    }
    return G_SOURCE_CONTINUE;
}

// WebKit also reports a load as finished after it failed, so this event marks the end of a load
// and does not prove that the page arrived.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    send({{"event", "load-finished"}, {"uri", uri != nullptr ? uri : ""}});
}

// Reports the engine's menu for the right-clicked spot and shows nothing.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    json items = json::array();
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        // The label is only reachable through GtkAction, which GTK 3 deprecates, hence the
        // silenced warnings. Entries without an action, such as separators, are listed with an
        // empty label.
        GtkAction* action = nullptr;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        action = webkit_context_menu_item_get_action(entry);
        const char* label = action != nullptr ? gtk_action_get_label(action) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        items.push_back({{"action", int(webkit_context_menu_item_get_stock_action(entry))},
                         {"label", label != nullptr ? label : ""}});
    }
    send({{"event", "context-menu"}, {"items", items}});
    // TRUE tells WebKit that the menu was dealt with, which keeps it from opening and holding the
    // input.
    return TRUE;
}

// The program's own download hook, then the test hears how a download ended
// and where the shell saved it under its final name.
bool watch_downloads(shell::Window& window, shell::DownloadEvent& event) {
    // The hook's answer is handed back unchanged, so watching does not alter what happens to a
    // download; events other than Finished pass without a message.
    const bool go_on = korvena::ao_baixar(window, event);
    if (const auto* finished = std::get_if<shell::download_event::Finished>(&event))
        send({{"event", "download-finished"},
              {"url", finished->url},
              {"destination", finished->path ? finished->path->string() : ""},
              {"failed", !finished->success}});
    return go_on;
}

// Runs before the page's own scripts. Each request is logged in order, with
// the page's fetch calls among them, so a test sees which delay came when.
constexpr const char* fake_clock = R"js((() => {
    const pending = new Map();
    const log = [];
    let next = 1;
    const realFetch = window.fetch.bind(window);
    const add = (kind, delay, run) => {
        const id = next++;
        pending.set(id, { kind, delay, run });
        log.push([kind, delay, id]);
        return id;
    };
    window.setTimeout = (callback, delay = 0, ...rest) =>
        add("timeout", Number(delay) || 0, () => callback(...rest));
    window.clearTimeout = (id) => {
        if (pending.delete(id)) log.push(["cleared", 0, id]);
    };
    AbortSignal.timeout = (delay) => {
        const controller = new AbortController();
        add("abort", Number(delay), () => controller.abort(new DOMException("signal timed out", "TimeoutError")));
        return controller.signal;
    };
    window.fetch = (resource, options) => {
        log.push(["fetch", String(resource), 0]);
        return realFetch(resource, options);
    };
    window.__relogio = {
        log,
        pending: () => [...pending].map(([id, timer]) => [timer.kind, timer.delay, id]),
        fire: (id) => {
            const timer = pending.get(id);
            if (!timer) return false;
            pending.delete(id);
            log.push(["fired", timer.delay, id]);
            timer.run();
            return true;
        },
    };
})();)js";

// Installs fake_clock at document start for the top frame only, so embedded frames keep real
// timers. As a page's first timer, setTimeout(f, 500) logs ["timeout",500,1] and waits; fire(1)
// then logs ["fired",500,1] and runs f, while a second fire(1) returns false.
void drive_the_clock(WebKitWebView* view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    WebKitUserScript* script = webkit_user_script_new(fake_clock, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference, so ours is dropped here.
    webkit_user_script_unref(script);
}

void route_through_proxy(shell::App& app, const char* proxy) {
    WebKitWebContext* context = shell::gtk::web_context(app);
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    std::string address = std::string("http://") + proxy;
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(address.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    // The stand-in's certificate is self-signed.
    webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
}

// Starts from the settings the app already has, so a variable that is not set leaves its value
// alone.
void set_recovery_settings(shell::App& app) {
    shell::RecoverySettings settings = app.recovery_settings();
    // Unset and empty both give nullopt, kept apart from 0, which is a value a test may ask for:
    // E2E_RECOVERIES=0 sets the count to 0.
    auto number = [](const char* name) -> std::optional<long> {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::strtol(value, nullptr, 10);
    };
    if (auto ms = number("E2E_UNRESPONSIVE_MS")) settings.unresponsive_question_after = std::chrono::milliseconds(*ms);
    if (auto count = number("E2E_RECOVERIES")) settings.recoveries = std::size_t(*count);
    if (auto ms = number("E2E_RECOVERY_STRETCH_MS")) settings.recovery_stretch = std::chrono::milliseconds(*ms);
    app.set_recovery_settings(settings);
}

}  // namespace

int main() {
    // The program's own road: a later copy hands over and ends here.
    auto copia = korvena::decidir_copia();
    // This return comes before any harness setup, so a later copy opens no control channel and
    // sends no "ready"; a test can only go by its exit status.
    if (auto* depois = std::get_if<korvena::CopiaPosterior>(&copia)) return depois->status;
    auto instancia = single_instance::adopting(korvena::ao_segunda_instancia,
                                               std::move(std::get<korvena::PrimeiraCopia>(copia)));
    // Static because the stdin source keeps a bare pointer to it long after the setup hook has
    // returned, and because the lambdas below can then use it without a capture.
    static Control control{nullptr, {}};
    return korvena::executar(std::move(instancia), [](shell::Builder& builder) {
        builder.setup([](shell::App& app) -> shell::Result<> {
            // Done before configurar, so that loads it starts already go through the proxy.
            if (const char* proxy = std::getenv("E2E_PROXY"); proxy != nullptr && *proxy != '\0')
                route_through_proxy(app, proxy);
            control.app = &app;
            set_recovery_settings(app);
            // control.app is set by now, as on_stdin dereferences it without a check.
            g_unix_fd_add(0, G_IO_IN, on_stdin, &control);
            auto done = korvena::configurar(app, watch_downloads);
            // The window is looked up only after configurar has run. If there is none, the signals
            // and the fake clock are skipped.
            if (shell::Window* window = app.window(korvena::JANELA_PRINCIPAL)) {
                WebKitWebView* view = shell::gtk::web_view(*window);
                shell::glib::connect<void(WebKitWebView*, WebKitLoadEvent, gpointer)>(view, "load-changed",
                                                                                      on_load_changed, nullptr);
                shell::glib::connect<gboolean(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                              gpointer)>(view, "context-menu", on_context_menu, nullptr);
                // Only the exact text 1 turns the fake clock on; "true" or "01" leave real timers.
                if (const char* fake = std::getenv("E2E_FAKE_CLOCK"); fake != nullptr && std::string(fake) == "1")
                    drive_the_clock(shell::gtk::web_view(*window));
            }
            // Sent last, when the stdin source and the signal handlers are in place, so a test can
            // wait for it before its first command. It goes out even when configurar failed, and
            // the failure is then returned to the builder.
            send({{"event", "ready"}});
            return done;
        });
    });
}
