// One copy per logon session on Windows: a named mutex decides which copy is
// first; the first keeps a hidden message window that later copies find and
// send their working directory and command line to in one WM_COPYDATA.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/single_instance.hpp"

namespace single_instance {
namespace {

// Layered, click-through, tool window that never activates: with its zero
// size it never shows and has no taskbar button.
constexpr DWORD message_window_ex_styles = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
static_assert(message_window_ex_styles == 0x080800A0);
constexpr LONG_PTR message_window_style = WS_POPUP | WS_VISIBLE;
static_assert(static_cast<unsigned long>(message_window_style) == 0x90000000ul);
static_assert(sizeof(WNDCLASSEXW) == 80);

constexpr int find_attempts = 40;
constexpr DWORD find_interval_ms = 25;
constexpr UINT send_timeout_ms = 10000;

struct Names {
    std::wstring mutex;
    std::wstring window_class;
    std::wstring window_title;
};

Names names_for(const std::string& identifier) {
    const std::wstring base = shell::win32::to_wide(identifier);
    return {base + L"-sim", base + L"-sic", base + L"-siw"};
}

// Owned by the message window: made before it, freed when it is destroyed.
struct WindowRecord {
    shell::App* app;
    Callback callback;
};

std::string to_utf8(const wchar_t* text, std::size_t length) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

LRESULT CALLBACK message_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_DESTROY:
            delete reinterpret_cast<WindowRecord*>(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0));
            return 0;
        case WM_COPYDATA: {
            auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (record == nullptr || data == nullptr) return 1;
            std::string_view payload;
            if (data->lpData != nullptr) payload = {static_cast<const char*>(data->lpData), data->cbData};
            // Kinds other than the current and the older one decode to nothing.
            if (auto handover = decode_handover(data->dwData, payload))
                record->callback(*record->app, std::move(handover->arguments),
                                 std::move(handover->working_directory));
            return 1;
        }
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

std::string current_directory() {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return {};
    std::wstring directory(length, L'\0');
    DWORD written = GetCurrentDirectoryW(length, directory.data());
    if (written == 0 || written >= length) return {};
    return to_utf8(directory.data(), written);
}

std::vector<std::string> command_line_arguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return {};
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(to_utf8(arguments[i], wcslen(arguments[i])));
    LocalFree(arguments);
    return result;
}

// The later copy's side: find the first copy's window, let it take the
// foreground, hand the command line over. Every failure ends it quietly.
void hand_over(const Names& names) {
    HWND window = nullptr;
    for (int attempt = 0; attempt < find_attempts; ++attempt) {
        window = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
        if (window != nullptr) break;
        Sleep(find_interval_ms);
    }
    if (window == nullptr) return;

    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != 0) AllowSetForegroundWindow(process);

    std::string payload = encode_handover(current_directory(), command_line_arguments());
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(current_payload_kind);
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = payload.data();
    // A first copy that does not answer within the time-out is not waited for.
    SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                        send_timeout_ms, nullptr);
}

}  // namespace

struct SingleInstance::Native {
    shell::win32::UniqueHandle mutex;
    HWND window = nullptr;

    Native() = default;
    ~Native() { release(); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    // The mutex goes first, then the window: a copy started in between waits
    // for no window that is about to vanish, it becomes the first copy.
    void release() {
        if (mutex) {
            ReleaseMutex(mutex.get());
            mutex.reset();
        }
        if (window != nullptr) DestroyWindow(std::exchange(window, nullptr));
    }
};

SingleInstance::SingleInstance(Callback callback)
    : callback_(std::move(callback)), native_(std::make_unique<Native>()) {}

SingleInstance::~SingleInstance() = default;

shell::Result<shell::SetupOutcome> SingleInstance::setup(shell::App& app) {
    const Names names = names_for(app.context().config.identifier);

    HANDLE created = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    const DWORD error = GetLastError();
    shell::win32::UniqueHandle mutex(created);
    if (error == ERROR_ALREADY_EXISTS) {
        mutex.reset();  // a handle to the first copy's mutex: not ours to keep
        hand_over(names);
        return shell::SetupOutcome::end_process;
    }
    // Whatever else happened, this process goes on as the first copy.
    native_->mutex = std::move(mutex);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = 0;
    type.lpfnWndProc = message_window_procedure;
    type.hInstance = instance;
    type.lpszClassName = names.window_class.c_str();
    RegisterClassExW(&type);

    auto record = std::make_unique<WindowRecord>(WindowRecord{&app, callback_});
    HWND window = CreateWindowExW(message_window_ex_styles, names.window_class.c_str(),
                                  names.window_title.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, record.get());
    if (window == nullptr) return shell::SetupOutcome::proceed;  // later copies will find no one to wake
    record.release();  // the window frees it when it is destroyed
    SetWindowLongPtrW(window, GWL_STYLE, message_window_style);
    native_->window = window;
    return shell::SetupOutcome::proceed;
}

void SingleInstance::exiting(shell::App&) { native_->release(); }

}  // namespace single_instance
