#pragma once
// Where the pages of a shell window and of its popups may go, on WebView2.

#include "shell/error.hpp"
#include "shell/window.hpp"

struct ICoreWebView2;

namespace shell::win32 {

// Has the window's view judge its top-level navigations with the window's
// rules and put its new-window requests to the hook.
[[nodiscard]] Result<> attach_navigation(Window::Native& native, ICoreWebView2& view);
// Answers the oldest new-window request the engine holds open for the window
// or one of its popups (posted to the window as new_window_message).
void answer_new_window(Window::Native& native);
// Closes the window's popups; they raise nothing more.
void close_popups(Window::Native& native);

}  // namespace shell::win32
