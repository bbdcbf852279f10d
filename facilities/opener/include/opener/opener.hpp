#pragma once
// Hands URLs and files to the system's default handlers.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace opener {

// Opens a URL or a file path with the system's default handler, without
// waiting for the handler. A text that starts with a URI scheme ("https:",
// "mailto:") is a URI; anything else is a path. Returns the system's error
// when no handler takes it or the handler cannot be started.
shell::Result<> open(std::string_view target);

// Fails when the file's attributes cannot be read (it does not exist or
// cannot be reached); otherwise `open` on the path.
shell::Result<> open_path(const std::filesystem::path& path);

// Shows the file selected in its folder in the system's file manager. The path
// is made absolute first; fails when nothing is there.
shell::Result<> reveal(const std::filesystem::path& path);

// The commands this facility publishes to the command bridge's catalogue;
// a page may call one only where the application grants it.
[[nodiscard]] inline std::vector<std::string> published_commands() {
    return {"opener.open_url", "opener.reveal"};
}

// Registered with the shell like every facility, in the program's fixed
// order; the operations above need no set-up of their own.
class Opener final : public shell::Facility {};

}  // namespace opener
