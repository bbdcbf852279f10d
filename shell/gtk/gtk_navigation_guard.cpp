// The UI side of the navigation guard: where the web processes find the
// shell's extension, and which pages they guard with which rules.

#include <dlfcn.h>

#include <filesystem>

#include "gtk_backend.hpp"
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

}  // namespace

void install_navigation_guard(App& app, WebKitWebContext* context) {
    App::Native& native = app.native();
    std::error_code error;
    // Without the extension nothing would stop a refused request in time;
    // guarded windows then refuse every navigation that would leave the machine.
    native.guard_available =
        std::filesystem::is_regular_file(extensions_folder() / SHELL_NAVIGATION_GUARD_FILE, error);
    if (!native.guard_available) return;
    native.signals.add(context, connect<void(WebKitWebContext*, gpointer)>(context, "initialize-web-extensions",
                                                                          on_initialize_web_extensions, &native));
}

void guard_window(Window::Native& native) {
    if (!native.options.navigation || !native.options.navigation_rules) return;
    native.guarded = true;
    App::Native& app = native.app->native();
    if (!app.guard_available) return;
    guint64 page = webkit_web_view_get_page_id(native.view);
    std::string rules = native.options.navigation_rules->serialise();
    app.guarded_pages[page] = rules;
    // Web processes already running (a prewarmed one may host the page) hear of it now.
    WebKitUserMessage* message = webkit_user_message_new(std::string(guard_page_message).c_str(),
                                                         g_variant_new("(ts)", page, rules.c_str()));
    webkit_web_context_send_message_to_all_extensions(webkit_web_view_get_context(native.view), message);
}

void unguard_window(Window::Native& native) {
    if (native.guarded && native.view != nullptr)
        native.app->native().guarded_pages.erase(webkit_web_view_get_page_id(native.view));
}

}  // namespace shell::gtk
