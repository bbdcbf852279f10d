#pragma once
// The per-user folders of the XDG base-directory rules.

#include <filesystem>
#include <optional>
#include <string_view>

namespace shell {

// The folder a variable such as XDG_CONFIG_HOME names, or `under_home` within
// `home` when the variable is unset, empty or relative: the rules say a
// relative value is to be ignored. Nothing when no absolute folder results.
[[nodiscard]] std::optional<std::filesystem::path> base_directory(const char* variable_value, const char* home,
                                                                  std::string_view under_home);

}  // namespace shell
