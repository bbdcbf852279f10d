// The roaming configuration folder by the XDG base-directory rules:
// XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
#include <glib.h>

#include <cstdlib>

#include "shell/base_directory.hpp"
#include "window_state/state_file.hpp"

namespace window_state {

shell::Result<std::filesystem::path> roaming_config_folder() {
    // g_get_user_config_dir() would take a relative XDG_CONFIG_HOME as it is.
    // The home string belongs to GLib for the life of the process.
    auto folder = shell::base_directory(std::getenv("XDG_CONFIG_HOME"), g_get_home_dir(), ".config");
    if (!folder) return shell::fail(shell::Error::Category::not_found, "no user configuration folder");
    return *folder;
}

}  // namespace window_state
