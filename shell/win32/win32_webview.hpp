#pragma once
// The WebView2 side of a shell window, used by the window's code.

#include <functional>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell::win32 {

// Loads the library that starts the engine, once per application: fails when
// no runtime is installed or the library cannot start one.
[[nodiscard]] Result<> load_web_engine(App& app);
// Starts the runtime once per application, gives the window its web view
// filling the client area, and loads the start page. Fails when no runtime
// is installed or the engine cannot start or create the view in time.
[[nodiscard]] Result<> attach_web_view(App& app, Window::Native& native);
// Makes the web view fill the window's client area again, and hides it while
// the window is minimised.
void fit_web_view(Window::Native& native);
// Gives the keyboard focus to the page.
void focus_web_view(Window::Native& native);
// Closes the web view; no engine events reach the window afterwards.
void close_web_view(Window::Native& native);
// The page's current address, or empty without a web view.
[[nodiscard]] std::string web_view_address(const Window::Native& native);
// Runs a script in the page; `done` gets its result as JSON text.
void run_script(Window::Native& native, const std::string& script,
                std::function<void(Result<std::string>)> done);

}  // namespace shell::win32
