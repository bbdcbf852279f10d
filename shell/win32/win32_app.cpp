// The application on Win32: facilities, the setup hook and a message loop on
// the main thread.

#include <windows.h>

#include "shell/win32/error.hpp"
#include "win32_native.hpp"

namespace shell {
namespace {

constexpr UINT task_message = WM_APP + 1;  // lParam: a heap std::function<void()>
constexpr UINT exit_message = WM_APP + 2;  // wParam: the exit status
constexpr wchar_t dispatcher_class[] = L"shell-dispatcher";

LRESULT CALLBACK dispatcher_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case task_message: {
            std::unique_ptr<std::function<void()>> task(
                reinterpret_cast<std::function<void()>*>(lparam));
            if (task && *task) (*task)();
            return 0;
        }
        case exit_message:
            PostQuitMessage(static_cast<int>(wparam));
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

App::Native::~Native() {
    if (dispatcher == nullptr) return;
    // Tasks still queued own heap memory; free them unrun.
    MSG message;
    while (PeekMessageW(&message, dispatcher, task_message, task_message, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(message.lParam);
    DestroyWindow(dispatcher);
}

namespace win32 {

Result<> start_dispatcher(App& app) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = dispatcher_procedure;
    type.hInstance = instance;
    type.lpszClassName = dispatcher_class;
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected(last_error("RegisterClassExW(dispatcher)"));
    HWND hwnd = CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
    if (hwnd == nullptr) return std::unexpected(last_error("CreateWindowExW(dispatcher)"));
    app.native().dispatcher = hwnd;
    return {};
}

}  // namespace win32

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
    facilities_.push_back(std::move(facility));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context) {
    // Geometry is in device pixels everywhere; let every monitor report its own scale.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    auto app = std::make_unique<App>(std::move(context), std::move(facilities_), std::move(setup_));
    if (!app->native().com.usable())
        return std::unexpected(win32::error_from_hresult(app->native().com.result(), "CoInitializeEx"));
    if (auto started = win32::start_dispatcher(*app); !started)
        return std::unexpected(started.error());

    for (auto& facility : app->facilities_) {
        auto outcome = facility->setup(*app);
        if (!outcome) return std::unexpected(outcome.error());
        if (*outcome == SetupOutcome::end_process) {
            app->ended_during_build_ = true;
            break;
        }
    }
    return app;
}

App::App(Context context, std::vector<std::unique_ptr<Facility>> facilities, SetupHook setup)
    : context_(std::move(context)),
      facilities_(std::move(facilities)),
      setup_(std::move(setup)),
      native_(std::make_unique<Native>()) {}

// Windows go before the dispatcher and the COM apartment that they may rely on.
App::~App() { windows_.clear(); }

const Context& App::context() const noexcept { return context_; }

Window* App::window(std::string_view label) {
    for (auto& window : windows_) {
        if (window->native().hwnd != nullptr && window->label() == label) return window.get();
    }
    return nullptr;
}

Result<int> App::run() {
    if (ended_during_build_) return 0;
    if (setup_) {
        auto done = setup_(*this);
        if (!done) return std::unexpected(done.error());
    }

    int status = 0;
    if (native_->live_windows > 0) {
        MSG message;
        BOOL got;
        while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
            if (got == -1) return std::unexpected(win32::last_error("GetMessageW"));
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        status = static_cast<int>(message.wParam);
    }
    for (auto& facility : facilities_) facility->exiting(*this);
    return status;
}

void App::exit(int status) {
    PostMessageW(native_->dispatcher, exit_message, static_cast<WPARAM>(status), 0);
}

void App::post(std::function<void()> task) {
    auto boxed = std::make_unique<std::function<void()>>(std::move(task));
    if (PostMessageW(native_->dispatcher, task_message, 0, reinterpret_cast<LPARAM>(boxed.get())))
        boxed.release();  // the dispatcher owns it now
}

void App::notify_window_created(Window& window) {
    for (auto& facility : facilities_) facility->window_created(*this, window);
}

void App::notify_window_event(Window& window, const WindowEvent& event) {
    for (auto& facility : facilities_) facility->window_event(*this, window, event);
}

Window& App::adopt_window(std::unique_ptr<Window> window) {
    windows_.push_back(std::move(window));
    return *windows_.back();
}

}  // namespace shell
