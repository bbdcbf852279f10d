// The application's loop on Win32: a message loop on the main thread and a
// message-only window that runs tasks posted from any thread.

#include <windows.h>

#include "backend.hpp"
#include "shell/win32/error.hpp"
#include "win32_native.hpp"

namespace shell {
namespace {

constexpr UINT task_message = WM_APP + 1;  // lParam: a heap std::function<void()>
constexpr wchar_t dispatcher_class[] = L"shell-dispatcher";

LRESULT CALLBACK dispatcher_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != task_message) return DefWindowProcW(hwnd, message, wparam, lparam);
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    if (task && *task) (*task)();
    return 0;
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

App::~App() {
    // Windows first: their procedures point into the application's state.
    windows_.clear();
}

void App::NativeDeleter::operator()(Native* native) const { delete native; }

namespace backend {

std::unique_ptr<App::Native, App::NativeDeleter> create(App& app) {
    std::unique_ptr<App::Native, App::NativeDeleter> native(new App::Native);
    native->app = &app;
    return native;
}

Result<> initialise(App& app) {
    App::Native& native = app.native();
    if (!native.com.usable())
        return std::unexpected(win32::error_from_hresult(native.com.result(), "CoInitializeEx"));
    // The program declares its DPI awareness itself, before any window
    // exists (shell/win32/dpi.hpp): by now facilities have made theirs.

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = dispatcher_procedure;
    type.hInstance = instance;
    type.lpszClassName = dispatcher_class;
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected(win32::last_error("RegisterClassExW(dispatcher)"));
    native.dispatcher = CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        instance, nullptr);
    if (native.dispatcher == nullptr) return std::unexpected(win32::last_error("CreateWindowExW(dispatcher)"));
    return {};
}

int run(App& app, std::function<void()> ready) {
    post(app, std::move(ready));
    if (app.exiting()) return app.exit_status();
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return 1;  // an invalid argument: nothing sensible left to run
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return app.exit_status();
}

void end_loop(App& app) {
    const int status = app.exit_status();
    // WM_QUIT goes to the calling thread's queue: only the main thread's ends the loop.
    if (GetCurrentThreadId() == app.native().main_thread)
        PostQuitMessage(status);
    else
        post(app, [status] { PostQuitMessage(status); });
}

void post(App& app, std::function<void()> task) {
    HWND dispatcher = app.native().dispatcher;
    if (dispatcher == nullptr) return;
    auto boxed = std::make_unique<std::function<void()>>(std::move(task));
    if (PostMessageW(dispatcher, task_message, 0, reinterpret_cast<LPARAM>(boxed.get())))
        boxed.release();  // the dispatcher owns it now
}

}  // namespace backend
}  // namespace shell
