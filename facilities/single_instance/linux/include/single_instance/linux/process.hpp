#pragma once
// What a later copy reports about itself.

#include <string>
#include <vector>

namespace single_instance::linux_transport {

// The full command line from /proc/self/cmdline, program name first as it
// was invoked; empty if it cannot be read.
[[nodiscard]] std::vector<std::string> own_command_line();

// Empty when it cannot be determined.
[[nodiscard]] std::string own_working_directory();

// The token a launcher passed for handing on the focus: XDG_ACTIVATION_TOKEN
// (Wayland), else DESKTOP_STARTUP_ID (X11); empty when neither is set.
[[nodiscard]] std::string activation_token_from_environment();

}  // namespace single_instance::linux_transport
