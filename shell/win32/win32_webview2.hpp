#pragma once
// The library that starts the WebView2 engine: Microsoft's redistributable
// loader when it sits beside the program, or else the Evergreen runtime's own
// client library, found through the updater's records.

#include <windows.h>

#include <filesystem>
#include <string>

#include "shell/error.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/webview2_abi.hpp"

namespace shell::win32 {

class WebView2Engine {
public:
    enum class Route { loader, runtime };

    // The loader in `program_folder` when there is one; otherwise the highest
    // usable runtime. Fails when neither can start an environment.
    [[nodiscard]] static Result<WebView2Engine> load(const std::filesystem::path& program_folder);

    [[nodiscard]] Route route() const noexcept { return route_; }
    // The runtime's version as the route reports it.
    [[nodiscard]] const std::string& version() const noexcept { return version_; }
    [[nodiscard]] const std::filesystem::path& library() const noexcept { return library_; }

    // Starts creating an environment; `handler` gets the outcome unless this fails.
    HRESULT create_environment(const std::filesystem::path& user_data_folder,
                               webview2::ICoreWebView2EnvironmentOptions* options,
                               webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

private:
    Route route_ = Route::runtime;
    std::string version_;
    std::filesystem::path library_;
    UniqueModule module_;
    webview2::CreateEnvironmentWithOptions documented_ = nullptr;
    webview2::CreateEnvironmentInternal internal_ = nullptr;
};

// The options the engine is started with: the SDK's target runtime version,
// and no arguments, language or sign-on of the program's own.
[[nodiscard]] ComPtr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options();

// The folder of the running executable.
[[nodiscard]] std::filesystem::path program_folder();

}  // namespace shell::win32
