/*
 * Builds self-contained HTML notices for a failed connection and for a failed page, along with the
 * content security policy that lets their inline style and script run. Both builders pass their
 * texts and one of two scripts to page, which fills a shared skeleton and appends the denovo
 * function that the scripts call. The same nonce must go to the page builder and to
 * notice_content_security_policy, or the browser blocks the style and the script.
 * is_without_answer sorts load failures separately and does not choose a page itself.
 */
#include "shell/notice_pages.hpp"

namespace shell {
namespace {

// The look of the opening page: a dark screen with its notice centred.
constexpr std::string_view style = R"(html,body{height:100%;margin:0}
body{display:flex;flex-direction:column;align-items:center;justify-content:center;gap:18px;background:#141517;color:#e7e8ea;font:14px "Segoe UI",system-ui,sans-serif;-webkit-user-select:none;user-select:none}
#texto{color:#b9bcc2}
#erro{display:flex;flex-direction:column;align-items:center;gap:12px;text-align:center;max-width:360px}
#erro b{font-size:16px;color:#e7e8ea}
#erro span{color:#868a92;font-size:13px}
#carregando{display:none}
button{background:#3d8fd0;color:#fff;border:0;border-radius:6px;padding:9px 20px;font:600 13px "Segoe UI",system-ui,sans-serif;cursor:pointer}
button:hover{background:#5aa9e6}
.ponto{display:inline-block;width:6px;height:6px;margin:0 2px;border-radius:50%;background:#5aa9e6;animation:p 1s infinite alternate}
.ponto+.ponto{animation-delay:.2s}
.ponto+.ponto+.ponto{animation-delay:.4s}
@keyframes p{from{opacity:.2}to{opacity:1}})";

// The opening page's retry, with the address that failed as its probe: the
// page stands in for it, so loading it again is the attempt. A server that
// answers, with any status, replaces the notice; one that does not brings
// the notice back, with a new 10 s wait.
constexpr std::string_view retry_script = R"(
"use strict";
let espera = null;
function conectar() {
  clearTimeout(espera);
  document.getElementById("erro").style.display = "none";
  document.getElementById("carregando").style.display = "block";
  denovo();
}
document.getElementById("tentar").addEventListener("click", conectar);
window.addEventListener("online", conectar);
espera = setTimeout(conectar, 10000);
)";

// Unlike retry_script, this one has no timer and no listener for the network coming back, so the
// page is tried again when the button is pressed and not by itself. The element ids must stay in
// step with those written by page.
constexpr std::string_view reload_script = R"(
"use strict";
document.getElementById("tentar").addEventListener("click", () => {
  document.getElementById("erro").style.display = "none";
  document.getElementById("carregando").style.display = "block";
  denovo();
});
)";

// A notice stands in for the address it is shown under: loading that
// address again is the attempt, through the window's rules.
constexpr std::string_view way_on_script = "\nfunction denovo() { location.reload(); }";

// An empty nonce yields no attribute at all. Otherwise the leading space separates the attribute
// from the tag name it is appended to.
std::string nonce_attribute(std::string_view nonce) {
    if (nonce.empty()) return {};
    return " nonce=\"" + escape_html(nonce) + "\"";
}

// Texts and nonce are escaped as they go in, while the style and the scripts are inserted raw:
// escaping would corrupt them, so they must remain constants of this program.
std::string page(const InterfaceTexts& texts, std::string_view title, std::string_view explanation,
                 std::string_view button, std::string_view script, std::string_view nonce) {
    std::string html = "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    html += escape_html(title);
    html += "</title>\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style" +
            nonce_attribute(nonce) + ">\n";
    html += style;
    // This block starts hidden by the style sheet; the scripts show it and hide the block with id
    // erro once an attempt begins.
    html += "\n</style>\n</head>\n<body>\n<div id=\"carregando\"><span id=\"texto\">";
    html += escape_html(texts.connecting);
    html += "</span> <span class=\"ponto\"></span><span class=\"ponto\"></span><span class=\"ponto\"></span></div>\n";
    html += "<div id=\"erro\"><b>" + escape_html(title) + "</b><span>" + escape_html(explanation) +
            "</span><button id=\"tentar\" type=\"button\">" + escape_html(button) + "</button></div>\n<script" +
            nonce_attribute(nonce) + ">";
    html += script;
    // Coming after its callers is fine: a function declaration is hoisted within its script
    // element, so denovo exists before the first click or timer.
    html += way_on_script;
    html += "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace

// True for failures in which no HTTP response came back, including a failed TLS handshake. A
// cancelled load is excluded, and so is a failure of unknown kind. There is no default label, so
// compilers can warn when a new enumerator is left unsorted.
bool is_without_answer(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::no_network:
        case LoadFailure::name_not_found:
        case LoadFailure::refused:
        case LoadFailure::reset:
        case LoadFailure::timed_out:
        case LoadFailure::tls:
            return true;
        case LoadFailure::cancelled:
        case LoadFailure::other:
            return false;
    }
    return false;
}

std::string connection_notice_page(const InterfaceTexts& texts, std::string_view nonce) {
    return page(texts, texts.connection_lost_title, texts.connection_lost_explanation, texts.connection_retry,
                retry_script, nonce);
}

std::string failure_notice_page(const InterfaceTexts& texts, std::string_view nonce) {
    return page(texts, texts.page_failed_title, texts.page_failed_explanation, texts.page_failed_reload,
                reload_script, nonce);
}

std::string notice_content_security_policy(std::string_view nonce) {
    const std::string source = "'nonce-" + std::string(nonce) + "'";
    // Everything not listed is refused, which suits a page that loads no outside resource.
    // base-uri and form-action are spelled out because default-src does not cover them. The
    // scripts may still set style.display, since property changes made from script are not inline
    // style to the policy.
    return "default-src 'none'; style-src " + source + "; script-src " + source +
           "; base-uri 'none'; form-action 'none'";
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input means that the ampersands of the replacements are not escaped again:
    // a<b becomes a&lt;b.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace shell
