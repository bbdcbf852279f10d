// One copy per logon session on Windows: a named mutex decides which copy is
// first; the first keeps a hidden message window that later copies find and
// send their working directory and command line to in one WM_COPYDATA.

#include <windows.h>
#include <shellapi.h>

#include <optional>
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

void deliver(WindowRecord& record, const COPYDATASTRUCT& data) {
    // Read no further than a hand-over can be, whatever cbData claims.
    if (data.cbData > max_handover_payload_size) return;
    std::string_view payload;
    if (data.lpData != nullptr) payload = {static_cast<const char*>(data.lpData), data.cbData};
    // Kinds other than the current and the older one decode to nothing.
    auto handover = decode_handover(data.dwData, payload);
    if (!handover) return;
    // The later copy allowed this process to take the foreground (AllowSetForegroundWindow).
    record.app->set_focus_permission(shell::ForegroundHandedOver{});
    record.callback(*record.app, std::move(handover->arguments), std::move(handover->working_directory));
}

LRESULT CALLBACK message_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // No exception may unwind into the system's dispatch.
    try {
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
                if (record != nullptr && data != nullptr) deliver(*record, *data);
                return 1;
            }
            default:
                break;
        }
    } catch (...) {
        return message == WM_COPYDATA ? 1 : 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::string current_directory() {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return {};
    std::wstring directory(length, L'\0');
    DWORD written = GetCurrentDirectoryW(length, directory.data());
    if (written == 0 || written >= length) return {};
    return shell::win32::to_utf8(std::wstring_view(directory.data(), written));
}

std::vector<std::string> command_line_arguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return {};
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(shell::win32::to_utf8(arguments[i]));
    LocalFree(arguments);
    return result;
}

// The file behind a path, told apart from others by volume and file index,
// so that two spellings of one path (case, short names) compare equal.
struct FileIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identity_of(const std::wstring& path) {
    HANDLE opened = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
    shell::win32::UniqueHandle file(opened);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

std::optional<std::wstring> own_executable() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return std::nullopt;
        path.resize(path.size() * 2);
    }
}

std::optional<std::wstring> executable_of(DWORD process_id) {
    // Limited information is granted across integrity levels: an elevated first copy answers too.
    shell::win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return std::nullopt;
    std::wstring path(32768, L'\0');
    auto length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) return std::nullopt;
    path.resize(length);
    return path;
}

// Whether `window` belongs to a process that runs this same executable: the
// names alone are no proof, any program can make a window with them.
bool runs_our_executable(HWND window, const std::optional<FileIdentity>& ours, DWORD& process_id) {
    process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id == 0 || !ours) return false;
    auto path = executable_of(process_id);
    return path && identity_of(*path) == ours;
}

// The first copy's message window among those with its class and title.
HWND find_first_copy(const Names& names, const std::optional<FileIdentity>& ours, DWORD& process_id) {
    for (HWND window = nullptr;;) {
        window = FindWindowExW(nullptr, window, names.window_class.c_str(), names.window_title.c_str());
        if (window == nullptr) return nullptr;
        if (runs_our_executable(window, ours, process_id)) return window;
    }
}

// The later copy's side: find the first copy's window, let it take the
// foreground, hand the command line over. Where no first copy's window
// appears (it is starting or ending), this ends quietly; a first copy that
// does not take the message (Windows drops a message from a normal process
// to an elevated one; a copy that hangs) is an error, so the user's start is
// not answered by nothing.
shell::Result<> hand_over(const Names& names) {
    std::optional<FileIdentity> ours;
    if (auto path = own_executable()) ours = identity_of(*path);
    HWND window = nullptr;
    DWORD process = 0;
    for (int attempt = 0; attempt < find_attempts; ++attempt) {
        window = find_first_copy(names, ours, process);
        if (window != nullptr) break;
        Sleep(find_interval_ms);
    }
    if (window == nullptr) return {};

    AllowSetForegroundWindow(process);

    // Never more than the first copy reads (a Windows command line and folder stay far below it).
    std::string payload = encode_handover(current_directory(), command_line_arguments());
    if (payload.size() > max_handover_payload_size)
        return shell::fail(shell::Error::Category::state, "the command line is too long to hand to the running copy");
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(current_payload_kind);
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = payload.data();
    // A first copy that does not answer within the time-out is not waited for.
    DWORD_PTR answer = 0;
    SetLastError(0);
    if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, send_timeout_ms,
                            &answer) != 0 &&
        answer == 1)
        return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED)
        return shell::fail(shell::Error::Category::platform,
                           "the running copy runs as administrator and Windows kept the hand-over from it; "
                           "close it, or start this one as administrator too");
    if (error == ERROR_TIMEOUT)
        return shell::fail(shell::Error::Category::platform, "the running copy did not answer the hand-over");
    return shell::fail(shell::Error::Category::platform, "the running copy did not take the hand-over");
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
    // A first copy running elevated keeps a mutex this process may not open:
    // Windows then answers ERROR_ACCESS_DENIED, and a first copy exists all the same.
    if (error == ERROR_ALREADY_EXISTS || (created == nullptr && error == ERROR_ACCESS_DENIED)) {
        mutex.reset();  // a handle to the first copy's mutex: not ours to keep
        if (auto handed = hand_over(names); !handed) return std::unexpected(handed.error());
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
