#pragma once
// Where a download lands: a bare, safe file name from what the server
// suggested, and the first free name beside files already there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/interface_texts.hpp"

namespace shell {

// Longest name, in bytes, that safe_file_name returns: leaves room below the
// usual 255-byte limit for " (n)" and for the hidden name written to meanwhile.
inline constexpr std::size_t max_download_name_bytes = 200;

// `suggested` reduced to one bare file name that stays inside the folder it
// is joined to: only the part after the last '/' or '\', invalid UTF-8 and
// control or text-direction characters replaced by '_', no leading dots or
// spaces (nothing hidden, never "." or ".."), at most `max_bytes` bytes cut
// at a character boundary with the extension kept; "download" when nothing is left.
std::string safe_file_name(std::string_view suggested, std::size_t max_bytes = max_download_name_bytes);

// The candidates for `name` in the order browsers try them: n == 0 is the
// name itself, then "stem (n).ext" ("dados (1).tar.gz" for double extensions).
std::string numbered_name(std::string_view name, unsigned n);

// A byte count as people read it, in the words of `texts`: "850 bytes",
// "1.5 KB", "12.0 MB" (one decimal from a thousand bytes up).
std::string format_bytes(std::uint64_t bytes, const InterfaceTexts& texts);

#ifndef _WIN32
// A download being written under a private hidden name in its folder, so
// that no file ever carries its real name before it is whole.
struct ReservedDownload {
    std::filesystem::path folder;
    std::string name;                  // the safe name it is to get
    std::filesystem::path temporary;   // created empty, only ours
};

// Creates `folder` (and its parents) when missing and an empty private file
// in it that nobody else can have taken (O_EXCL).
Result<ReservedDownload> reserve_download(const std::filesystem::path& folder, std::string_view name);

// Gives the finished file the first free candidate of numbered_name, never
// replacing a file; two downloads finishing together get different names.
Result<std::filesystem::path> publish_download(const ReservedDownload& download);

// Removes what a failed or cancelled download left under its private name.
void discard_download(const ReservedDownload& download);
#endif

}  // namespace shell
