#pragma once
// The texts of the shell's own controls that a user reads, in one table that
// the program fills in its users' language; the defaults are plain English.
// Only the GTK backend draws the download bar and find bar (WebView2 brings
// its own, in the language of the system); both draw the notices and the
// question about a page that does not respond.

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

    // The notice a window shows in place of a page whose server did not
    // answer (notice_pages.hpp); the explanation states its 10 s retry.
    std::string connection_lost_title = "No connection to the server";
    std::string connection_lost_explanation = "Check this computer's network. Trying again every 10 seconds.";
    std::string connection_retry = "Try now";
    std::string connecting = "Connecting";
    // The notice of a page the engine lost too often or could not bring back.
    std::string page_failed_title = "This page stopped working";
    std::string page_failed_explanation = "It stopped several times in a row. Load it again to go on.";
    std::string page_failed_reload = "Load again";
    // The question about a page that has not responded for a while.
    std::string unresponsive_title = "The page is not responding";
    std::string unresponsive_message = "It may be busy. Wait for it, or load it again (unsaved changes on it are lost).";
    std::string unresponsive_wait = "Wait";
    std::string unresponsive_reload = "Reload";
};

// `pattern` with each "{name}" of `values` replaced by its value, in one pass:
// braces inside a value, and placeholders of no given name, stay as they are.
[[nodiscard]] std::string fill_text(std::string_view pattern,
                                    std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace shell
