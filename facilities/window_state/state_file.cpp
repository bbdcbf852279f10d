/*
 * Finds, loads and saves the file that holds the window records, joining the JSON conversion to
 * the platform's file reading and replacing.
 */
#include "window_state/state_file.hpp"

#include <string>
#include <system_error>

#include "window_state/record_json.hpp"

namespace window_state {
namespace {

// UTF-8 on every platform, for error texts.
std::string utf8_text(const std::filesystem::path& path) {
    const auto utf8 = path.u8string();
    return {utf8.begin(), utf8.end()};
}

}  // namespace

shell::Result<std::filesystem::path> state_file_path(std::string_view identifier,
                                                     std::string_view file_name) {
    auto folder = roaming_config_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / std::filesystem::path(identifier) / std::filesystem::path(file_name);
}

// A missing, unreadable, oversized or invalid file gives an empty cache, and the caller is not
// told which; one bad record discards them all.
Cache load_cache(const std::filesystem::path& file) {
    auto text = read_regular_file(file, max_state_file_size);
    if (!text) return {};
    return parse_cache(*text).value_or(Cache{});
}

shell::Result<> save_cache(const std::filesystem::path& file, const Cache& cache) {
    // Converted before the disk is touched, so a label that cannot be written leaves the old file
    // as it was.
    auto text = write_cache(cache);
    if (!text) return std::unexpected(text.error());
    std::error_code error;
    // A folder that already exists is not an error.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return shell::fail(shell::Error::Category::io,
                           "cannot create " + utf8_text(file.parent_path()) + ": " + error.message(),
                           error.value());
    }
    return replace_file_atomically(file, *text);
}

}  // namespace window_state
