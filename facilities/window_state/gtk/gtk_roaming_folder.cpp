// The roaming configuration folder where GLib says it is: XDG_CONFIG_HOME,
// or ~/.config when that is not set.
#include <glib.h>

#include "window_state/state_file.hpp"

namespace window_state {

shell::Result<std::filesystem::path> roaming_config_folder() {
    // The string belongs to GLib for the life of the process.
    const gchar* folder = g_get_user_config_dir();
    if (folder == nullptr || *folder == '\0') {
        return shell::fail(shell::Error::Category::not_found, "no user configuration folder");
    }
    return std::filesystem::path(folder);
}

}  // namespace window_state
