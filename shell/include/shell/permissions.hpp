#pragma once
// Which native commands a page may call. The authority is read-only data built
// at start-up and consulted by the command bridge before any command runs;
// everything not granted is refused.

#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct CommandRequest {
    std::string_view command;  // "plugin:opener|open_url", "core:app|version", ...
    std::string_view window;   // label of the calling window
    std::string_view webview;  // label of the calling web view
    std::string_view origin;   // origin of the calling page
};

enum class CommandDecision { granted, not_allowed, not_found };

class Authority {
public:
    Authority() = default;
    Authority(std::vector<std::string> catalogue, std::vector<std::string> allowed)
        : catalogue_(std::move(catalogue)), allowed_(std::move(allowed)) {}

    // Commands the authority knows but does not allow are not_allowed; names
    // it does not know at all are not_found.
    [[nodiscard]] CommandDecision decide(const CommandRequest& request) const;

private:
    std::vector<std::string> catalogue_;
    std::vector<std::string> allowed_;
};

}  // namespace shell
