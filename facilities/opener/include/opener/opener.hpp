#pragma once
// Hands URLs and files to the system's default handlers.

#include <filesystem>
#include <string_view>

#include "shell/app.hpp"

namespace opener {

// Opens a URL or a file path with the system's default handler, without
// waiting for the handler. Returns the system's error when it refuses.
shell::Result<> open(std::string_view target);

// Fails when the file cannot be reached; otherwise `open` on the path.
shell::Result<> open_path(const std::filesystem::path& path);

// Shows the file selected in its folder in the system's file manager.
shell::Result<> reveal(const std::filesystem::path& path);

class Opener final : public shell::Facility {
public:
    [[nodiscard]] std::string_view name() const override { return "opener"; }
    shell::Result<shell::SetupOutcome> setup(shell::App& app) override;
};

}  // namespace opener
