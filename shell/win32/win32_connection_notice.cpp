// A top-level load of the window that gets no answer from its server shows
// the program's no-connection notice in place of the engine's error page.
// The notice is a document of its own that cannot name any address: its
// retry asks the native side, which loads the address that failed again,
// through the window's navigation rules. Popups keep the engine's page.

#include <windows.h>

#include "shell/local_pages.hpp"
#include "shell/notice_pages.hpp"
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

// Where WebView2 shows a document from NavigateToString.
bool is_string_document(const std::string& address) {
    return address.rfind("about:", 0) == 0 || address.rfind("data:", 0) == 0;
}

HRESULT on_navigation_completed(Native& native, ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_IsSuccess(&success))) return S_OK;
    if (success) {
        // A page other than a notice of ours: nothing left to retry.
        if (!is_string_document(web_view_address(native))) native.notice_target.reset();
        return S_OK;
    }
    if (FAILED(args->get_WebErrorStatus(&status)) || !is_without_answer(failure_of(status))) return S_OK;
    std::string target = web_view_address(native);
    auto url = Url::parse(target);
    const Config& config = native.app->context().config;
    if (!url || !native.options.navigation_rules || !native.options.navigation_rules->allows(*url) ||
        is_local_page(config, target))
        return S_OK;
    // From a task: never inside the engine's own event.
    App* app = native.app;
    app->post([app, label = native.label, target = std::move(target)] {
        if (Window* window = app->window(label); window != nullptr && window->native().webview)
            show_notice(window->native(),
                        connection_notice_page(app->context().config.texts, NoticeWayOn::message), target);
    });
    return S_OK;
}

// Only a notice of ours asks, from its own document, and only while one is shown.
HRESULT on_web_message(Native& native, ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!native.notice_target || !native.webview) return S_OK;
    CoString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put())) || text_of(text) != notice_retry_message) return S_OK;
    // The notice is a document from a string: a page of any site is not it.
    CoString source;
    if (FAILED(args->get_Source(source.put())) || !is_string_document(text_of(source)) ||
        !is_string_document(web_view_address(native)))
        return S_OK;
    // The rules judge the address again as the navigation starts.
    native.webview->Navigate(to_wide(*native.notice_target).c_str());
    return S_OK;
}

}  // namespace

void show_notice(Native& native, const std::string& page, std::string target) {
    if (!native.webview) return;
    native.notice_target = std::move(target);
    native.webview->NavigateToString(to_wide(page).c_str());
}

Result<> attach_connection_notice(Native& native, ICoreWebView2& view) {
    auto completed = subscribe<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2NavigationCompletedEventArgs>(
        view, &ICoreWebView2::add_NavigationCompleted, IID_ICoreWebView2NavigationCompletedEventHandler,
        "add_NavigationCompleted",
        [state = &native](ICoreWebView2NavigationCompletedEventArgs* args) { return on_navigation_completed(*state, args); });
    if (!completed) return completed;
    return subscribe<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
        view, &ICoreWebView2::add_WebMessageReceived, IID_ICoreWebView2WebMessageReceivedEventHandler,
        "add_WebMessageReceived",
        [state = &native](ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(*state, args); });
}

}  // namespace shell::win32
