// The baseline of the start-up benchmarks: a bare WebKitGTK window, maximised,
// with nothing of the shell around it, on the engine's default context (its
// stores and disk cache under the user's data and cache folders). Given a
// folder it loads the opening page from it through a custom scheme; given an
// https address (the platform benchmark) it goes straight there.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

std::string folder;

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents((folder + path).c_str(), &contents, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* type = g_str_has_suffix(path.c_str(), ".js")    ? "text/javascript"
                       : g_str_has_suffix(path.c_str(), ".svg") ? "image/svg+xml"
                                                                 : "text/html";
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, gssize(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, gint64(length), type);
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        g_printerr("usage: %s <front-end folder | https address>\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1366, 820);
    gtk_window_maximize(GTK_WINDOW(window));
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    bool address = g_str_has_prefix(argv[1], "https://");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address ? argv[1] : "bare://localhost/index.html");
    gtk_main();
    return 0;
}
