// A stand-in file manager: owns org.freedesktop.FileManager1 on the session
// bus and appends each ShowItems call to a log, before it answers, as
// "showitems<TAB>uri...<TAB>startup id". Prints "ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The arguments form the signature (ass), which the format string in `on_call` has to match.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// The state the callbacks share, passed to them as their user data. It lives on the stack of
// `main`, which stays in the main loop while they run.
struct Server {
    const char* log_path;
    GDBusNodeInfo* node;
    GMainLoop* loop;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* server = static_cast<Server*>(data);
    if (g_strcmp0(method, "ShowItems") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "only ShowItems");
        return;
    }
    const gchar** uris = nullptr;
    const gchar* startup_id = nullptr;
    // "^a&s" allocates only the array, and the strings in it, like `startup_id`, still belong to
    // `parameters`. That is why `g_free` on the array is enough and `startup_id` is not freed.
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
    std::string line = "showitems";
    for (auto** uri = uris; *uri != nullptr; ++uri) line += std::string("\t") + *uri;
    line += std::string("\t") + startup_id + "\n";
    g_free(uris);
    // Opened and closed on each call, so the line has left this process's buffer before the reply
    // goes out, and a caller that has its answer can already find it in the log.
    if (FILE* log = std::fopen(server->log_path, "a")) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// No property handlers, as the interface declares no properties.
const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};

void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* server = static_cast<Server*>(data);
    // GIO calls this once connected but before it asks for the name, so the object is in place
    // when the first caller can reach it.
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                      server->node->interfaces[0], &vtable, server, nullptr, nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
    std::puts("ready");
    // Standard output is fully buffered on a pipe, so without the flush a parent waiting for this
    // line would not see it.
    std::fflush(stdout);
}

// Also called when the name cannot be had at all. With DO_NOT_QUEUE, a name that already has an
// owner ends the loop instead of leaving the program waiting for its turn.
void on_lost(GDBusConnection*, const gchar*, gpointer data) {
    g_main_loop_quit(static_cast<Server*>(data)->loop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <log file>\n", argv[0]);
        return 2;
    }
    Server server{argv[1], g_dbus_node_info_new_for_xml(introspection, nullptr),
                  g_main_loop_new(nullptr, FALSE)};
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1",
                                       G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, on_name, on_lost,
                                       &server, nullptr);
    g_main_loop_run(server.loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(server.loop);
    g_dbus_node_info_unref(server.node);
    // The loop ends only through `on_lost`, so getting here means the name was not obtained or was
    // lost, and the status reports a failure.
    return 1;
}
