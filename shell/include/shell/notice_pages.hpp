#pragma once
// The pages a window shows in place of one the engine could not bring: the
// no-connection notice and the failure notice. Each is a whole document in
// the program's words (InterfaceTexts) and the look of its opening page; it
// names no address. Its one way on is to load again the address it stands
// in for, which the backend shows it under, so the window's rules judge that
// address again and the notice leaves no history entry of its own.

#include <string>
#include <string_view>

#include "shell/interface_texts.hpp"

namespace shell {

// An engine failure of a top-level load, as each backend reads its own.
enum class LoadFailure {
    no_network,       // the system has no network, or none reaches the host
    name_not_found,   // the host name could not be resolved
    refused,          // the connection was refused (a proxy's included)
    reset,            // the connection was reset, closed or aborted
    timed_out,
    tls,              // the secure connection failed (certificate or handshake)
    cancelled,        // stopped by the user, the program or a newer load
    other,            // an answer the engine could not use, or a failure of another kind
};

// Failures without an answer from the server, the same that the opening
// page's probe counts: for these the window shows its no-connection notice.
// An HTTP error status is an answer and never reaches here.
[[nodiscard]] bool is_without_answer(LoadFailure failure);

// How a notice loads again the address it stands in for.
enum class NoticeWayOn {
    // It is shown under that address (WebKitGTK): a reload loads it.
    reload,
    // It is a document of its own (WebView2): it posts `notice_retry_message`
    // and the native side, which alone knows the address, loads it.
    message,
};

// The web message of a notice that asks for its address to be loaded again.
inline constexpr std::string_view notice_retry_message = "shell-notice-retry";

// The no-connection notice: tries again by itself every 10 seconds, at once
// on its button and when the system says it is online again.
[[nodiscard]] std::string connection_notice_page(const InterfaceTexts& texts, NoticeWayOn way_on);

// The notice of a page the engine lost too often, or could not bring back:
// its button loads the page again.
[[nodiscard]] std::string failure_notice_page(const InterfaceTexts& texts, NoticeWayOn way_on);

// `text` with the characters that HTML gives a meaning escaped.
[[nodiscard]] std::string escape_html(std::string_view text);

}  // namespace shell
