/*
 * Finds a library able to start the WebView2 engine and keeps the one function that does it.
 * WebView2Engine::load first tries the loader in the given folder; only when that file is missing
 * or will not load does it search the registry for an installed runtime and load that runtime's
 * client library. The route it records decides which function pointer create_environment calls, so
 * load has to succeed before an environment can be started. The options object passed to that call
 * is built separately by make_environment_options and answers the engine's questions through COM
 * getters.
 */
#include "win32_webview2.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cwchar>
#include <cstdio>
#include <optional>

#include "shell/win32/error.hpp"
#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"

namespace shell::win32 {
namespace {

// Where the Evergreen runtime's updater records each installation: its
// version ("pv") and install folder ("location").
struct Registration {
    HKEY root;
    // Combined with the access mask when the key is opened; 0 leaves the choice of registry view
    // to the system.
    REGSAM view;
    const wchar_t* path;
};
// The updater is a 32-bit program, so its per-machine record is in the 32-bit
// view on 64-bit Windows; the 64-bit view and the user's own record count too.
const std::array<Registration, 3> registrations{{
    {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY,
     L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY,
     L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {HKEY_CURRENT_USER, 0, L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
}};

using Version = std::array<unsigned, 4>;

// "131.0.2903.70": four decimal parts; the updater writes 0.0.0.0 once it has uninstalled.
std::optional<Version> parse_version(const std::wstring& text) {
    // std::from_chars reads only narrow characters, hence the conversion.
    std::string narrow = to_utf8(text);
    Version parts{};
    const char* at = narrow.data();
    const char* end = at + narrow.size();
    // "131.0.2903.70" becomes {131, 0, 2903, 70}. "131.0.2903" is refused after its third part,
    // where a dot must follow.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto [next, error] = std::from_chars(at, end, parts[i]);
        // A sign, a space or a number too large for unsigned ends up here as well, so no part is
        // ever silently wrapped.
        if (error != std::errc{} || next == at) return std::nullopt;
        at = next;
        if (i + 1 < parts.size()) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
    }
    // Text left over after the fourth part makes the whole version invalid.
    if (at != end || parts == Version{}) return std::nullopt;
    return parts;
}

// Reads a string value in two calls, one for its size and one for its data. A missing value, one
// of another type or a failed read all give nullopt, so callers need not tell them apart.
std::optional<std::wstring> read_text(HKEY key, const wchar_t* name) {
    DWORD bytes = 0;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t))
        return std::nullopt;
    std::wstring buffer(bytes / sizeof(wchar_t), L'\0');
    // `bytes` is the buffer's size going in and the size of the data coming out. A value that grew
    // since the first call fails here instead of being cut short.
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // The count includes the terminator: "131.0.2903.70" is 13 characters but 28 bytes. Left in
    // the string, that null would count as trailing text and make parse_version refuse the
    // version.
    buffer.resize(bytes / sizeof(wchar_t));
    while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
    return buffer;
}

// A path whose attributes cannot be read, for whatever reason, counts as no file.
bool is_file(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The numeric version is kept beside the runtime's text for ordering: arrays compare part by part,
// so 131 ranks above 99, which a text comparison would reverse.
struct Candidate {
    Version version;
    WebView2Runtime runtime;
};

// One registration, when it names a version whose client library is on disk.
std::optional<Candidate> read_registration(const Registration& where) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(where.root, where.path, 0, KEY_QUERY_VALUE | where.view, &raw) != ERROR_SUCCESS)
        return std::nullopt;
    UniqueKey key(raw);
    auto text = read_text(key.get(), L"pv");
    auto location = read_text(key.get(), L"location");
    if (!text || !location) return std::nullopt;
    auto version = parse_version(*text);
    // A relative folder would be looked up from wherever the program was started.
    std::filesystem::path folder(*location);
    if (!version || !folder.is_absolute()) return std::nullopt;
    // The version folder is named by the registered text, not by the parsed numbers: `location`,
    // then for example 131.0.2903.70, then the client library's relative path.
    std::filesystem::path library = folder / *text / runtime_client_library;
    if (!is_file(library)) return std::nullopt;
    return Candidate{*version, WebView2Runtime{to_utf8(*text), std::move(library)}};
}

// Keeps the error's details but files it under the engine category.
Error engine_failure(Error error) {
    error.category = Error::Category::engine;
    return error;
}

// Both routes in load end here when nothing is installed, so callers can tell that case from a
// broken engine by its category.
std::unexpected<Error> no_runtime() { return fail(Error::Category::missing_engine, "no WebView2 runtime is installed"); }

template <class F>
F entry(HMODULE module, const char* name) {
    // Null when the module has no such export, so the result must be checked before use. Nothing
    // verifies that F matches the export's real signature and calling convention.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Our ICoreWebView2EnvironmentOptions: Microsoft's implementation of it needs
// WRL, which mingw-w64 lacks. The later options interfaces are not ours to answer.
class EnvironmentOptions final : public Unknown<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
public:
    EnvironmentOptions() : Unknown(IID_ICoreWebView2EnvironmentOptions) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return hand_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return keep(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return hand_out(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return hand_out(target_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return keep(target_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }

private:
    // The private destructor keeps outside code from deleting the object or placing it on the
    // stack; friendship lets the base class destroy it.
    friend class Unknown<EnvironmentOptions, ICoreWebView2EnvironmentOptions>;
    ~EnvironmentOptions() = default;

    // Unset values come back as null, which the engine reads as its default.
    static HRESULT hand_out(const std::optional<std::wstring>& text, LPWSTR* value) {
        if (value == nullptr) return E_POINTER;
        *value = nullptr;
        if (!text) return S_OK;
        // A COM caller frees returned strings with CoTaskMemFree, so the copy must come from the
        // matching allocator. The extra unit holds the terminator.
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text->size() + 1) * sizeof(wchar_t)));
        if (copy == nullptr) return E_OUTOFMEMORY;
        std::wmemcpy(copy, text->c_str(), text->size() + 1);
        *value = copy;
        return S_OK;
    }
    // Copies the text, so the caller's buffer may go once the call returns. Null unsets the value,
    // while an empty string stays a set value and is handed out as such.
    static HRESULT keep(std::optional<std::wstring>& text, LPCWSTR value) {
        if (value == nullptr)
            text.reset();
        else
            text = value;
        return S_OK;
    }

    std::optional<std::wstring> arguments_;
    std::optional<std::wstring> language_;
    // Set from the start, so the engine is told the minimum without any put call.
    std::optional<std::wstring> target_{minimum_runtime_version};
    BOOL single_sign_on_ = FALSE;
};

}  // namespace

// On equal versions the earlier entry of `registrations` stays, because only a strictly higher
// version replaces it.
std::optional<WebView2Runtime> find_webview2_runtime() {
    std::optional<Candidate> best;
    for (const Registration& where : registrations) {
        auto candidate = read_registration(where);
        // A newer usable install wins; a stale record whose files are gone never counts.
        if (candidate && (!best || candidate->version > best->version)) best = std::move(candidate);
    }
    if (!best) return std::nullopt;
    return std::move(best->runtime);
}

// Searches the registry afresh on each call and loads nothing. It does not consult a loaded
// engine, whose version may come from the loader instead.
std::optional<std::string> webview2_runtime_version() {
    auto runtime = find_webview2_runtime();
    if (!runtime) return std::nullopt;
    return runtime->version;
}

std::filesystem::path program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is truncated and the returned length equals the buffer size, so
        // only a smaller length means success. A path of 260 characters fails the first round and
        // fits after doubling to 520.
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

Result<WebView2Engine> WebView2Engine::load(const std::filesystem::path& program_folder) {
    WebView2Engine engine;
    std::filesystem::path loader = program_folder / loader_library_name;
    const std::string loader_name = to_utf8(loader.wstring());
    std::optional<Error> unloadable;
    // An empty folder is what program_folder returns on failure; it would leave a bare file name
    // to be looked up elsewhere.
    if (program_folder.empty() || !is_file(loader)) {
        unloadable = Error{Error::Category::engine, 0, "the WebView2 loader " + loader_name + " is missing"};
    } else if (engine.module_ = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
               engine.module_ == nullptr) {
        unloadable = last_error("the WebView2 loader " + loader_name + " could not be loaded");
    }
    if (!unloadable) {
        engine.route_ = Route::loader;
        engine.library_ = loader;
        auto available = entry<decltype(&GetAvailableCoreWebView2BrowserVersionString)>(
            engine.module_, "GetAvailableCoreWebView2BrowserVersionString");
        engine.documented_ =
            entry<CreateWithOptions>(engine.module_, "CreateCoreWebView2EnvironmentWithOptions");
        // A loader that loads but lacks an export is reported as an error; the registry route is
        // not tried for it.
        if (available == nullptr || engine.documented_ == nullptr)
            return fail(Error::Category::engine, "the WebView2 loader " + loader_name +
                                                     " lacks GetAvailableCoreWebView2BrowserVersionString or "
                                                     "CreateCoreWebView2EnvironmentWithOptions");
        LPWSTR raw = nullptr;
        // The null folder asks for the installed runtime, as create_environment does later, so the
        // version reported belongs to the same kind of lookup.
        HRESULT found = available(nullptr, &raw);
        UniqueCoTaskMem<wchar_t> version(raw);
        // The loader answers with no version, or an error, when no runtime is installed.
        if (FAILED(found) || !version || *version == L'\0') return no_runtime();
        engine.version_ = to_utf8(version.get());
        return engine;
    }

    // A damaged install: the runtime may still be there to start by itself.
    std::fprintf(stderr, "%s; starting the WebView2 runtime found in the registry instead\n",
                 unloadable->describe().c_str());
    std::fflush(stderr);
    auto runtime = find_webview2_runtime();
    if (!runtime) return no_runtime();
    engine.route_ = Route::runtime;
    engine.version_ = runtime->version;
    // An absolute path, since read_registration refuses relative folders;
    // LOAD_WITH_ALTERED_SEARCH_PATH requires one.
    engine.library_ = runtime->client_library;
    // The runtime's own folder supplies the libraries it depends on.
    engine.module_ = LoadLibraryExW(engine.library_.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (engine.module_ == nullptr)
        return std::unexpected(engine_failure(last_error("the WebView2 runtime " + engine.version_ + " (" +
                                                         to_utf8(engine.library_.wstring()) +
                                                         ") could not be loaded")));
    engine.internal_ = entry<CreateInternal>(engine.module_, runtime_client_entry);
    // Checked here because create_environment calls the pointer without a test.
    if (engine.internal_ == nullptr)
        return fail(Error::Category::engine, "the WebView2 runtime " + engine.version_ + " (" +
                                                 to_utf8(engine.library_.wstring()) + ") lacks its entry point " +
                                                 runtime_client_entry);
    return engine;
}

HRESULT WebView2Engine::create_environment(
    const std::filesystem::path& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
    // load has set the pointer that belongs to the route; the other one is still null.
    if (route_ == Route::loader) return documented_(nullptr, user_data_folder.c_str(), options, handler);
    return internal_(TRUE, 0, user_data_folder.c_str(), options, handler);
}

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& language) {
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    *options.put() = new EnvironmentOptions;
    // With "de" the engine gets the language de and the argument --accept-lang=de; with an empty
    // tag both stay unset. Each put replaces the earlier value, so a further browser argument has
    // to join the same string.
    if (!language.empty()) {
        options->put_Language(to_wide(language).c_str());
        // A profile made before keeps the languages it asks sites for unless
        // told on the command line (WebView2Feedback issue 3635).
        options->put_AdditionalBrowserArguments((L"--accept-lang=" + to_wide(language)).c_str());
    }
    return options;
}

}  // namespace shell::win32
