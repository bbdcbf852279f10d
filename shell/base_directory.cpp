/*
 * Chooses the variable's value if it is absolute, else under_home below an absolute home, else
 * nothing; unset, empty and relative values are passed over.
 */
#include "shell/base_directory.hpp"

namespace shell {

std::optional<std::filesystem::path> base_directory(const char* variable_value, const char* home,
                                                    std::string_view under_home) {
    if (variable_value != nullptr && variable_value[0] == '/') return std::filesystem::path(variable_value);
    if (home == nullptr || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / under_home;
}

}  // namespace shell
