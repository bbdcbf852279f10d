// The roaming configuration folder on Windows: the known folder RoamingAppData.
#include "shell/win32/platform.hpp"
#include "window_state/state_file.hpp"

namespace window_state {

shell::Result<std::filesystem::path> roaming_config_folder() { return shell::win32::roaming_app_data_folder(); }

}  // namespace window_state
