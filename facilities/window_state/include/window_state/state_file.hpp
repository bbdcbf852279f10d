#pragma once
// Where the window states are kept on disk, and reading and writing them.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "window_state/record.hpp"

namespace window_state {

inline constexpr std::string_view default_file_name = ".window-state.json";

// A real file holds a few hundred bytes per window; anything far larger is
// not ours and would only cost time and memory to parse.
inline constexpr std::size_t max_state_file_size = 1024 * 1024;

// The user's roaming configuration folder (XDG_CONFIG_HOME on Linux).
[[nodiscard]] shell::Result<std::filesystem::path> roaming_config_folder();

// <roaming folder>/<application identifier>/<file name>
[[nodiscard]] shell::Result<std::filesystem::path> state_file_path(
    std::string_view identifier, std::string_view file_name = default_file_name);

// The cache held in the file; a missing, unreadable or damaged file gives an
// empty cache and is left as it is.
[[nodiscard]] Cache load_cache(const std::filesystem::path& file);

// The whole content of `file` if it is a regular file of at most `max_size`
// bytes. Opening it never blocks: a FIFO, a device or a folder is refused.
[[nodiscard]] shell::Result<std::string> read_regular_file(const std::filesystem::path& file,
                                                           std::size_t max_size);

// Writes the whole cache, creating missing folders. The file is replaced in
// one step: it holds either its old or its new content, never a part.
shell::Result<> save_cache(const std::filesystem::path& file, const Cache& cache);

// Replaces `file` with `content` through a temporary file in the same folder
// that is flushed to disk and renamed over it. On failure the old file stays
// and no temporary file is left. Temporary files that earlier saves left
// behind when they were killed part-way are removed after a successful save.
shell::Result<> replace_file_atomically(const std::filesystem::path& file,
                                        std::string_view content);

}  // namespace window_state
