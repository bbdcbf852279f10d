// The colour a window shows before its first page paints, and wherever a
// page leaves its background transparent.

#include <string>

#include "glib_ptr.hpp"
#include "gtk_backend.hpp"

namespace shell::gtk {

void set_background(WebKitWebView* view, GtkWidget* window, Color color) {
    GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &rgba);
    // The window itself shows through until the view has its first frame.
    GString css(g_strdup_printf("window { background-color: #%02x%02x%02x; }", color.red, color.green, color.blue));
    auto provider = ObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.get(), -1, nullptr);
    // Above the theme, for this window only (not for its children or dialogs).
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace shell::gtk
