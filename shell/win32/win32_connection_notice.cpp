// A top-level load of the window that gets no answer from its server shows
// the program's no-connection notice in place of the engine's error page.
// WebView2 cannot edit its history, so the notice is served as the answer to
// the view's reload of the address that failed: it takes the error page's
// history entry instead of adding one, its own reload loads that address
// again through the window's navigation rules, and it can name no other.
// The engine's error page stays on until the notice replaces it: turned off,
// the engine shows a blank page there instead, and a failure the notice does
// not cover (an answer the engine cannot use) would be left unexplained.
// Popups keep the engine's page: they are short-lived and hold no work.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/local_pages.hpp"
#include "shell/notice_pages.hpp"
#include "shell/random.hpp"
#include "win32_native.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {
namespace {

using Native = Window::Native;

// WebView2's reasons by what they say of the server. An answer of any HTTP
// status is a success for the engine, and never reaches here.
LoadFailure failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return LoadFailure::no_network;
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return LoadFailure::name_not_found;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
            return LoadFailure::refused;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
            return LoadFailure::reset;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return LoadFailure::timed_out;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return LoadFailure::tls;
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return LoadFailure::cancelled;
        default:
            return LoadFailure::other;
    }
}

// The address as WebView2 matches request filters against it: without its fragment.
std::string without_fragment(std::string_view address) { return std::string(address.substr(0, address.find('#'))); }

// A request filter that matches `address` alone: the filter's wildcards, which
// an address may hold in its query, escaped.
std::wstring exact_filter(std::string_view address) {
    std::wstring filter;
    for (wchar_t c : to_wide(address)) {
        if (c == L'*' || c == L'?') filter += L'\\';
        filter += c;
    }
    return filter;
}

// Takes the notice armed for the view away, and its filter with it.
std::optional<PendingNotice> drop_notice(Native& native) {
    std::optional<PendingNotice> notice = std::exchange(native.pending_notice, std::nullopt);
    if (notice && native.webview)
        native.webview->RemoveWebResourceRequestedFilter(exact_filter(notice->address).c_str(),
                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    return notice;
}

HRESULT on_navigation_completed(Native& native, ICoreWebView2NavigationCompletedEventArgs* args) {
    // Whichever load this ends, an armed notice is not for any later one: a
    // load of the address afterwards (the notice's retry, Back, Forward) goes
    // to its server.
    const bool armed = drop_notice(native).has_value();
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_IsSuccess(&success)) || success) return S_OK;
    if (FAILED(args->get_WebErrorStatus(&status)) || !is_without_answer(failure_of(status))) return S_OK;
    // The reload that was to bring the notice failed itself (its request never
    // reached us): the engine's page stays, rather than reloads without end.
    if (armed) return S_OK;
    std::string target = web_view_address(native);
    auto url = Url::parse(target);
    const Config& config = native.app->context().config;
    if (!url || !native.options.navigation_rules || !native.options.navigation_rules->allows(*url) ||
        is_local_page(config, target))
        return S_OK;
    // From a task: never inside the engine's own event.
    App* app = native.app;
    app->post([app, label = native.label, target = std::move(target)] {
        Window* window = app->window(label);
        if (window == nullptr) return;
        // A newer load has taken the view elsewhere meanwhile: the failure is past.
        if (!window->native().webview || web_view_address(window->native()) != target) return;
        show_notice(window->native(), connection_notice_page, target);
    });
    return S_OK;
}

}  // namespace

void show_notice(Native& native, NoticePage page, const std::string& target) {
    if (!native.webview) return;
    // The notice's policy names a nonce no page can guess; without one, no notice.
    auto nonce = system_random_u64();
    if (!nonce) return;
    drop_notice(native);
    const std::string mark = std::to_string(*nonce);
    PendingNotice notice{without_fragment(target), page(native.app->context().config.texts, mark),
                         notice_content_security_policy(mark)};
    if (FAILED(native.webview->AddWebResourceRequestedFilter(exact_filter(notice.address).c_str(),
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)))
        return;
    native.pending_notice = std::move(notice);
    // A reload leaves the history as it is; a view that shows another page
    // (or none) goes to the target.
    const HRESULT started = web_view_address(native) == target ? native.webview->Reload()
                                                                : native.webview->Navigate(to_wide(target).c_str());
    if (FAILED(started)) drop_notice(native);
}

std::optional<PendingNotice> take_notice(Native& native, const ICoreWebView2* view, std::string_view uri,
                                         bool document) {
    // Only the top-level document the view loads in place of the address:
    // not its subresources, a popup's load of it, nor another address.
    if (!native.pending_notice || !document || view == nullptr || view != native.webview.get() ||
        without_fragment(uri) != native.pending_notice->address)
        return std::nullopt;
    return drop_notice(native);
}

Result<> attach_connection_notice(Native& native, ICoreWebView2& view) {
    return subscribe<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2NavigationCompletedEventArgs>(
        view, &ICoreWebView2::add_NavigationCompleted, IID_ICoreWebView2NavigationCompletedEventHandler,
        "add_NavigationCompleted", [state = &native](ICoreWebView2NavigationCompletedEventArgs* args) {
            return on_navigation_completed(*state, args);
        });
}

}  // namespace shell::win32
