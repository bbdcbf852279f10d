// The colour a window shows before its first page paints and under the
// application's own pages. Other sites get the engine's white: a page that
// sets no background expects it, and would be dark text on dark otherwise.

#include <string>
#include <utility>

#include "gtk_backend.hpp"
#include "shell/local_pages.hpp"

namespace shell::gtk {

namespace {

struct Background {
    GdkRGBA colour;
    std::string local_origin;
};

void on_load_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const auto& background = *static_cast<const Background*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const bool local = uri != nullptr && path_on_origin(background.local_origin, uri);
    GdkRGBA white{1.0, 1.0, 1.0, 1.0};
    webkit_web_view_set_background_color(view, local ? &background.colour : &white);
}

}  // namespace

void set_background(WebKitWebView* view, GtkWidget* window, Color color, std::string local_origin) {
    auto* background =
        new Background{GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, 1.0}, std::move(local_origin)};
    webkit_web_view_set_background_color(view, &background->colour);
    // The view owns the state; the handler dies with the view.
    connect<void(WebKitWebView*, WebKitLoadEvent, gpointer)>(
        view, "load-changed", on_load_committed, background, GConnectFlags(0),
        [](gpointer p, GClosure*) { delete static_cast<Background*>(p); });
    // The window itself shows through until the view has its first frame.
    glib::Chars css(g_strdup_printf("window { background-color: #%02x%02x%02x; }", color.red, color.green, color.blue));
    auto provider = glib::Object<GtkCssProvider>(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.get(), -1, nullptr);
    // Above the theme, for this window only (not for its children or dialogs).
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace shell::gtk
