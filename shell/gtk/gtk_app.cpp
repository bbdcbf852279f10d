// The GTK application: GLib main loop, the shared web context, the local
// scheme that serves the asset table, and downloads.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <signal.h>

#include "backend.hpp"
#include "gtk_backend.hpp"
#include "shell/base_directory.hpp"
#include "shell/local_pages.hpp"
#include "shell/serve.hpp"
#include "shell_gtk/backend.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace shell {

App::~App() {
    // Windows first: their handlers point into the application's state.
    windows_.clear();
    if (native_) native_->signals.disconnect_all();
}

void App::NativeDeleter::operator()(Native* native) const { delete native; }

namespace backend {
namespace {

#ifdef GDK_WINDOWING_X11
// Xlib's default (and GDK's) answer to a lost X connection is to end the
// process on the spot, and GDK cannot carry on past it either. Xlib calls
// these from inside the failed call: the facilities are told here, from what
// the windows last reported, and the process ends.
int on_x_connection_lost(Display*) { return 0; }

void on_x_connection_lost_exit(Display*, void* data) {
    App& app = *static_cast<App*>(data);
    // Only the UI thread may touch the facilities.
    if (!g_main_context_is_owner(g_main_context_default())) std::_Exit(1);
    app.native().display_lost = true;
    app.end_without_display(0);
}

void quit_when_display_is_lost(App& app) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    XSetIOErrorHandler(on_x_connection_lost);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_x_connection_lost_exit, &app);
}
#else
void quit_when_display_is_lost(App&) {}
#endif

// The end of a session (SIGTERM from the session manager, SIGHUP, SIGINT):
// the same orderly quit as closing the last window. The source goes with the
// first signal, so a second one ends the process the default way.
gboolean on_quit_signal(gpointer data) {
    static_cast<App*>(data)->exit(0);
    return G_SOURCE_REMOVE;
}

bool has_gpu_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<App::Native, App::NativeDeleter> create(App& app) {
    std::unique_ptr<App::Native, App::NativeDeleter> native(new App::Native);
    native->app = &app;
    return native;
}

Result<> initialise(App& app) {
    const Config& config = app.context().config;
    // The identifier names the program to the desktop: WM_CLASS on X11 and
    // the application id that .desktop files match.
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());
    // Without a GPU render node, GL compositing runs on the CPU and makes the
    // first paint about twice as slow and the web process far larger; the
    // views paint in software there (apply_engine_defaults). The engine is
    // told before it starts, or its first context probes GL in this process
    // (a GDK GL context, EGL, the CPU's GL driver) for nothing. Set before the
    // toolkit's and the engine's threads exist; a value the user gave is kept.
    app.native().paint_in_software = !has_gpu_render_node();
    if (app.native().paint_in_software) g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr))
        return fail(Error::Category::platform, "cannot open the display");
    gdk_set_program_class(config.identifier.c_str());
    quit_when_display_is_lost(app);

    std::vector<glib::Object<GdkPixbuf>> owners;
    GList* icons = nullptr;
    for (const Image& image : app.context().default_window_icon) {
        if (image.width == 0 || image.height == 0 ||
            image.rgba.size() != std::size_t(image.width) * image.height * 4)
            continue;
        const glib::Bytes bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
        auto pixbuf = glib::Object<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
            bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height), int(image.width) * 4));
        icons = g_list_append(icons, pixbuf.get());
        owners.push_back(std::move(pixbuf));
    }
    // The list is copied by GTK; our references go with `owners`.
    if (icons != nullptr) gtk_window_set_default_icon_list(icons);
    g_list_free(icons);
    return {};
}

namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

int run(App& app, std::function<void()> ready) {
    App::Native& native = app.native();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    native.loop = loop;
    // GLib turns the signal into a loop event; nothing runs in the handler itself.
    std::vector<guint> signal_sources;
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        signal_sources.push_back(g_unix_signal_add(signal_number, on_quit_signal, &app));
    }
    post(app, std::move(ready));
    if (!app.exiting()) g_main_loop_run(loop);
    for (guint source : signal_sources) {
        // Sources whose signal came have removed themselves already.
        if (GSource* found = g_main_context_find_source_by_id(nullptr, source)) g_source_destroy(found);
    }
    native.loop = nullptr;
    g_main_loop_unref(loop);
    return app.exit_status();
}

void end_loop(App& app) {
    if (GMainLoop* loop = app.native().loop) g_main_loop_quit(loop);
}

void post(App&, std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                    free_task);
}

}  // namespace backend

namespace gtk {
namespace {

// XDG_DATA_HOME or XDG_CACHE_HOME by the base-directory rules, which ignore a
// relative value (GLib's own getters take it as it is).
std::string per_user_folder(const char* variable, std::string_view under_home, const char* glib_choice,
                            const std::string& identifier) {
    auto base = base_directory(std::getenv(variable), g_get_home_dir(), under_home);
    return (base ? *base / identifier : std::filesystem::path(glib_choice) / identifier).string();
}

void finish_not_found(WebKitURISchemeRequest* request, const char* path) {
    glib::OwnedError error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no local page at %s", path));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Serves the asset table on the local origin; any other host of the scheme
// is refused.
void serve_local_request(WebKitURISchemeRequest* request, gpointer data) {
    App& app = *static_cast<App*>(data);
    const Context& context = app.context();
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_local_page(context.config, uri)) return finish_not_found(request, path);

    std::optional<std::string_view> policy;
    if (context.config.security.content_security_policy)
        policy = *context.config.security.content_security_policy;
    auto response = serve_local(context.assets, path != nullptr ? path : "", policy, system_random_u64);
    if (!response) {
        const int code = response.error().category == Error::Category::not_found ? G_IO_ERROR_NOT_FOUND
                                                                                 : G_IO_ERROR_FAILED;
        glib::OwnedError error(g_error_new_literal(G_IO_ERROR, code, response.error().describe().c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }

    auto* body = new std::string(std::move(response->body));
    const glib::Bytes bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                                       [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    auto stream = glib::Object<GInputStream>(g_memory_input_stream_new_from_bytes(bytes.get()));
    gssize length = gssize(g_bytes_get_size(bytes.get()));

    auto answer = glib::Object<WebKitURISchemeResponse>(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_content_type(answer.get(), response->media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (response->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    response->content_security_policy->c_str());
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// The engine's default limit is the machine's memory up to 3 GB, so a web
// process releases its caches only past 1 GB. A lower limit has it release
// them from about 340 MB (a third of it) and collect harder from 512 MB; no
// kill threshold, so a page is never lost to it.
constexpr unsigned web_process_memory_limit_mb = 1024;

using MemoryPressureSettings = glib::Owner<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

MemoryPressureSettings web_process_memory_pressure() {
    MemoryPressureSettings settings(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), web_process_memory_limit_mb);
    return settings;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    handle_download_started(*static_cast<App*>(data), download);
}

}  // namespace

WebKitWebContext* ensure_context(App& app) {
    App::Native& native = app.native();
    if (native.context) return native.context.get();
    const Config& config = app.context().config;

    auto data_manager = glib::Object<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory",
        per_user_folder("XDG_DATA_HOME", ".local/share", g_get_user_data_dir(), config.identifier).c_str(),
        "base-cache-directory",
        per_user_folder("XDG_CACHE_HOME", ".cache", g_get_user_cache_dir(), config.identifier).c_str(),
        nullptr));
    native.context = glib::Object<WebKitWebContext>(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(),
                     "memory-pressure-settings", web_process_memory_pressure().get(), nullptr)));
    WebKitWebContext* context = native.context.get();
    // One window on one platform, not a browser of many sites: a moderate cache
    // of resources and pages rather than the browser's largest.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

    if (!config.local_scheme.empty()) {
        webkit_web_context_register_uri_scheme(context, config.local_scheme.c_str(), serve_local_request,
                                               &app, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        // Secure like https: pages on it may reach https origins without mixed-content blocks.
        webkit_security_manager_register_uri_scheme_as_secure(security, config.local_scheme.c_str());
    }
    native.signals.add(context, connect<void(WebKitWebContext*, WebKitDownload*, gpointer)>(
                                    context, "download-started", on_download_started, &app));
    install_navigation_guard(app, context);
    // Names looked up while the engine starts its processes, not when a page
    // first asks for them.
    for (const std::string& origin : config.preconnect_origins) {
        GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
        if (uri == nullptr) continue;
        if (const char* host = g_uri_get_host(uri); host != nullptr && *host != '\0')
            webkit_web_context_prefetch_dns(context, host);
        g_uri_unref(uri);
    }
    return context;
}

WebKitWebContext* web_context(App& app) { return ensure_context(app); }

namespace {

// A click on a link has the engine connect to its host at once, from the web
// process straight to the network, before the navigation is put to the
// guard: a refused host would see a connection. Turned off for every view
// (popups share their opener's settings).
void stop_link_preconnect(WebKitSettings* settings) {
    const glib::Owner<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "LinkPreconnect")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
}

}  // namespace

void apply_engine_defaults(App& app, WebKitSettings* settings) {
    stop_link_preconnect(settings);
    if (app.native().paint_in_software)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace gtk
}  // namespace shell
