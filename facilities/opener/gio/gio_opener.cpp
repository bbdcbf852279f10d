// The opener on GIO: default handlers through GAppInfo, the file manager
// through the freedesktop FileManager1 interface on the session bus.
#include <gio/gio.h>

#include <string>

#include "native.hpp"
#include "opener/opener.hpp"
#include "shell_gtk/glib.hpp"

namespace opener {
namespace {

namespace glib = shell::glib;

// Long enough for a file manager to be started by bus activation, short
// enough that a hung one does not freeze the window for long.
constexpr gint show_items_timeout_ms = 3000;

shell::Error to_error(GError* raw, std::string_view what) {
    const glib::OwnedError error(raw);
    auto category = shell::Error::Category::platform;
    if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_FOUND) {
        category = shell::Error::Category::not_found;
    }
    std::string message(what);
    if (error) message += std::string(": ") + error->message;
    return shell::Error{category, error ? error->code : 0, std::move(message)};
}

// A path becomes a URI through GFile, which escapes what needs escaping.
std::string file_uri(GFile* file) {
    const glib::Chars uri(g_file_get_uri(file));
    return uri.get();
}

std::string file_uri(const std::filesystem::path& path) {
    const glib::Object<GFile> file(g_file_new_for_path(path.c_str()));
    return file_uri(file.get());
}

shell::Result<> launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        return std::unexpected(to_error(error, "no handler could open " + uri));
    }
    return {};
}

// A private connection: the shared one would end the process if the bus went
// away, and would keep the address it was first made with.
shell::Result<> show_items(const std::string& uri) {
    GError* error = nullptr;
    const glib::Chars address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!address) return std::unexpected(to_error(error, "no session bus"));
    const glib::Object<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection) return std::unexpected(to_error(error, "cannot reach the session bus"));

    const gchar* items[] = {uri.c_str(), nullptr};
    const glib::Variant reply(g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems",
        g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        show_items_timeout_ms, nullptr, &error));
    if (!reply) return std::unexpected(to_error(error, "no file manager showed the item"));
    return {};
}

}  // namespace

namespace native {

shell::Result<> open(std::string_view target) {
    const std::string text(target);
    if (g_uri_peek_scheme(text.c_str()) != nullptr) return launch_default(text);
    return launch_default(file_uri(std::filesystem::path(text)));
}

shell::Result<> open_path(const std::filesystem::path& path) { return launch_default(file_uri(path)); }

shell::Result<> reveal(const std::filesystem::path& path) {
    const glib::Object<GFile> file(g_file_new_for_path(path.c_str()));
    if (show_items(file_uri(file.get()))) return {};
    // Without a file manager on the bus, the folder alone is the best we can show.
    const glib::Object<GFile> parent(g_file_get_parent(file.get()));
    return launch_default(file_uri(parent ? parent.get() : file.get()));
}

}  // namespace native

}  // namespace opener
