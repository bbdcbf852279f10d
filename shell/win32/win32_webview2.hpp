#pragma once
// The library that starts the WebView2 engine: Microsoft's redistributable
// loader, which ships beside the program; only where it cannot be loaded, the
// Evergreen runtime's own client library, found through the updater's records.

#include <windows.h>
#include <WebView2.h>

#include <filesystem>
#include <string>

#include "shell/error.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/handle.hpp"

namespace shell::win32 {

class WebView2Engine {
public:
    enum class Route { loader, runtime };

    // The loader in `program_folder`; where it is missing or cannot be loaded,
    // the highest usable runtime, said on standard error. Fails when neither
    // can start an environment.
    [[nodiscard]] static Result<WebView2Engine> load(const std::filesystem::path& program_folder);

    [[nodiscard]] Route route() const noexcept { return route_; }
    // The runtime's version as the route reports it.
    [[nodiscard]] const std::string& version() const noexcept { return version_; }
    [[nodiscard]] const std::filesystem::path& library() const noexcept { return library_; }

    // Starts creating an environment; `handler` gets the outcome unless this fails.
    HRESULT create_environment(const std::filesystem::path& user_data_folder,
                               ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

private:
    Route route_ = Route::runtime;
    std::string version_;
    std::filesystem::path library_;
    // Never unloaded: the engine's threads may still run its code as the process ends.
    HMODULE module_ = nullptr;
    using CreateWithOptions = decltype(&CreateCoreWebView2EnvironmentWithOptions);
    // The runtime client's own entry point, which the loader calls once it has
    // found the runtime; not in the SDK, so declared here for the fallback.
    using CreateInternal = HRESULT(STDAPICALLTYPE*)(BOOL check_running_instance, int runtime_type,
                                                    LPCWSTR user_data_folder, IUnknown* options,
                                                    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
    CreateWithOptions documented_ = nullptr;
    CreateInternal internal_ = nullptr;
};

// The options the engine is started with: the oldest runtime the program
// supports, the language of its own interface and the one it asks sites for
// (`language`, a BCP 47 tag; empty: the system's), and no other arguments or
// sign-on of the program's own.
[[nodiscard]] ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& language = {});

// The runtime version the options ask for at least.
inline constexpr wchar_t minimum_runtime_version[] = L"123.0.2420.47";
// Microsoft's loader, beside the executable.
inline constexpr wchar_t loader_library_name[] = L"WebView2Loader.dll";
// The runtime's client library, below its version folder.
inline constexpr wchar_t runtime_client_library[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
inline constexpr char runtime_client_entry[] = "CreateWebViewEnvironmentWithOptionsInternal";

// The folder of the running executable.
[[nodiscard]] std::filesystem::path program_folder();

}  // namespace shell::win32
