#pragma once
// The texts of the shell's own controls that a user reads, in one table that
// the program fills in its users' language; the defaults are plain English.
// Only the GTK backend draws such controls (its download bar and find bar):
// WebView2 brings its own, in the language of the system.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

struct InterfaceTexts {
    // The download bar. "{received}", "{total}", "{size}" and "{name}" mark
    // where the values go.
    std::string download_cancel = "Cancel";
    std::string download_open_folder = "Open folder";
    std::string download_dismiss = "Close";
    std::string download_progress = "{received} of {total}";
    std::string download_done = "Done: {size}";
    std::string download_failed = "Could not download {name}";

    // The find bar. "{count}" marks where the number goes.
    std::string find_placeholder = "Find in page";
    std::string find_previous = "Previous (Shift+Enter)";
    std::string find_next = "Next (Enter)";
    std::string find_close = "Close (Esc)";
    std::string find_no_match = "No results";
    std::string find_one_match = "1 result";
    std::string find_matches = "{count} results";
    std::string find_many_matches = "More than {count} results";

    // Byte counts (format_bytes): "1 byte", "850 bytes", "1.5 KB".
    std::string one_byte = "1 byte";
    std::string bytes = "{count} bytes";
    std::string decimal_separator = ".";
};

// `pattern` with each "{name}" of `values` replaced by its value, in one pass:
// braces inside a value, and placeholders of no given name, stay as they are.
[[nodiscard]] std::string fill_text(std::string_view pattern,
                                    std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace shell
