/*
 * Decides a command by exact name against two lists, telling a known but refused command from an
 * unknown one.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace shell {

CommandDecision Authority::decide(const CommandRequest& request) const {
    auto has = [&](const std::vector<std::string>& list) {
        return std::ranges::find(list, request.command) != list.end();
    };
    // The allowed list comes first, so a command on both lists is granted.
    if (has(allowed_)) return CommandDecision::granted;
    if (has(catalogue_)) return CommandDecision::not_allowed;
    return CommandDecision::not_found;
}

}  // namespace shell
