#pragma once
// What each platform's opener provides; the portable checks in opener.cpp
// run before these are called.

#include <filesystem>
#include <string_view>

#include "shell/error.hpp"

namespace opener::native {

shell::Result<> open(std::string_view target);
// `path` exists.
shell::Result<> open_path(const std::filesystem::path& path);
// `path` is absolute and something is there.
shell::Result<> reveal(const std::filesystem::path& path);

}  // namespace opener::native
