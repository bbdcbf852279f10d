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

// The no-connection notice: tries again by itself every 10 seconds, at once
// on its button and when the system says it is online again. Each attempt
// reloads the notice's own address, which the backend shows it under.
// `nonce`, where given, marks its style and script elements for a content
// security policy that names it (notice_content_security_policy).
[[nodiscard]] std::string connection_notice_page(const InterfaceTexts& texts, std::string_view nonce = {});

// The notice of a page the engine lost too often, or could not bring back:
// its button reloads the page.
[[nodiscard]] std::string failure_notice_page(const InterfaceTexts& texts, std::string_view nonce = {});

// The policy a notice marked with `nonce` is served under: its own style and
// script run, and nothing else loads.
[[nodiscard]] std::string notice_content_security_policy(std::string_view nonce);

// `text` with the characters that HTML gives a meaning escaped.
[[nodiscard]] std::string escape_html(std::string_view text);

}  // namespace shell
