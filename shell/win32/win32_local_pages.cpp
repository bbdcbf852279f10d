// The requests a view's own answers stand in for, on WebView2: those to the
// local origin from the asset table, with the content security policy
// completed, before anything leaves the machine; and the one document load
// a notice of the shell's is armed for (win32_connection_notice.cpp).

#include <windows.h>
#include <shlwapi.h>

#include <optional>
#include <string>

#include "shell/local_pages.hpp"
#include "shell/serve.hpp"
#include "shell/win32/text.hpp"
#include "win32_native.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {
namespace {

using Native = Window::Native;

ComPtr<ICoreWebView2WebResourceResponse> make_response(ICoreWebView2Environment& environment,
                                                           std::string_view body, int status,
                                                           const wchar_t* reason, const std::string& headers) {
    ComPtr<ICoreWebView2WebResourceResponse> response;
    ComPtr<IStream> stream;
    *stream.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
    if (!stream) return response;
    environment.CreateWebResourceResponse(stream.get(), status, reason, to_wide(headers).c_str(), response.put());
    return response;
}

// `view` raised the event: the window's own view or a popup's.
HRESULT on_web_resource(Native& native, const ICoreWebView2* view, ICoreWebView2WebResourceRequestedEventArgs* args) {
    App::Native& shared = native.app->native();
    if (!shared.environment) return S_OK;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoString uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return S_OK;
    const Context& context = native.app->context();
    std::string address = text_of(uri);

    COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    const bool document =
        SUCCEEDED(args->get_ResourceContext(&kind)) && kind == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    if (auto notice = take_notice(native, view, address, document)) {
        // Never kept: the address's own page is what a later load must get.
        const std::string headers = "Content-Type: text/html; charset=utf-8\r\nContent-Security-Policy: " +
                                    notice->content_security_policy + "\r\nCache-Control: no-store";
        if (auto response = make_response(*shared.environment.get(), notice->page, 200, L"OK", headers))
            args->put_Response(response.get());
        return S_OK;
    }

    const auto path = path_on_origin(local_pages(context.config).origin, address);
    // Not the shell's: the request goes on to its server.
    if (!path) return S_OK;
    const SecurityConfig& security = context.config.security;
    std::optional<std::string_view> policy;
    if (security.content_security_policy) policy = *security.content_security_policy;
    auto served = serve_local(context.assets, *path, policy, system_random_u64);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (served) {
        std::string headers = "Content-Type: " + served->media_type;
        if (served->content_security_policy)
            headers += "\r\nContent-Security-Policy: " + *served->content_security_policy;
        response = make_response(*shared.environment.get(), served->body, 200, L"OK", headers);
    } else if (served.error().category == Error::Category::not_found) {
        response = make_response(*shared.environment.get(), {}, 404, L"Not Found", "");
    } else {
        response = make_response(*shared.environment.get(), {}, 500, L"Internal Server Error", "");
    }
    if (response) args->put_Response(response.get());
    return S_OK;
}

}  // namespace

Result<> attach_local_pages(Native& native, ICoreWebView2& view) {
    std::wstring filter = to_wide(local_pages(native.app->context().config).origin + "/*");
    if (HRESULT r = view.AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL); FAILED(r))
        return std::unexpected(engine_error(r, "AddWebResourceRequestedFilter"));
    return subscribe<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2WebResourceRequestedEventArgs>(
        view, &ICoreWebView2::add_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
        "add_WebResourceRequested",
        // The view holds the handler, so it outlives every call.
        [state = &native, sender = &view](ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_web_resource(*state, sender, args);
        });
}

}  // namespace shell::win32
