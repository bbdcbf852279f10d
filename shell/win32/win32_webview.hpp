#pragma once
// The WebView2 side of a shell window, used by the window's code.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/interface_texts.hpp"
#include "shell/window.hpp"

struct ICoreWebView2;

namespace shell::win32 {

struct PendingNotice;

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
// The engine's memory target for `view`: low while its window is minimised,
// normal when shown; nothing on a runtime without the setting (ICoreWebView2_19).
void set_memory_target(ICoreWebView2* view, bool shown);
// Gives the keyboard focus to the page.
void focus_web_view(Window::Native& native);
// Closes the web view; no engine events reach the window afterwards.
void close_web_view(Window::Native& native);
// The page's current address, or empty without a web view.
[[nodiscard]] std::string web_view_address(const Window::Native& native);
// Runs a script in the page; `done` gets its result as JSON text.
void run_script(Window::Native& native, const std::string& script,
                std::function<void(Result<std::string>)> done);

// The settings and the rooms below on a view of the window: its own, or a
// popup's before the engine is given it, so that both behave alike.
[[nodiscard]] Result<> configure_view(Window::Native& native, ICoreWebView2& view);

// The rooms that answer a new view's events, attached as it is configured.
// The view's own answers to its requests: the local pages from the asset
// table, and a notice armed by show_notice (win32_local_pages.cpp).
[[nodiscard]] Result<> attach_local_pages(Window::Native& native, ICoreWebView2& view);
// The command bridge: its script in the pages, their requests answered (win32_bridge.cpp).
[[nodiscard]] Result<> attach_bridge(Window::Native& native, ICoreWebView2& view);
// A new view, or the page again, after the engine lost a process (win32_process_recovery.cpp).
[[nodiscard]] Result<> attach_process_recovery(Window::Native& native, ICoreWebView2& view);
// A newer engine taken up at a quiet moment (win32_engine_update.cpp): watched
// on the environment, and tried whenever a moment may have become quiet.
[[nodiscard]] Result<> watch_engine_updates(App& app, ICoreWebView2Environment& environment);
void take_engine_update(App& app);
// A top-level load without an answer from its server shows the program's
// no-connection notice (win32_connection_notice.cpp).
[[nodiscard]] Result<> attach_connection_notice(Window::Native& native, ICoreWebView2& view);
// A notice page of the shell's, its style and script marked with `nonce`.
using NoticePage = std::string (*)(const InterfaceTexts& texts, std::string_view nonce);
// Shows `page` in the window's view under `target`, in place of the page
// there: the view loads `target` again (a reload where it shows it now, which
// adds no history entry) and that one document request gets the notice. The
// notice's own reload loads `target` itself. Nothing is shown where the
// engine refuses.
void show_notice(Window::Native& native, NoticePage page, const std::string& target);
// The notice armed for `uri`, when the request is the window's own view
// (`view`) loading that document; taken once, its filter gone with it.
[[nodiscard]] std::optional<PendingNotice> take_notice(Window::Native& native, const ICoreWebView2* view,
                                                       std::string_view uri, bool document);
// Downloads put to the window's hook (win32_downloads.cpp); nothing on a runtime without them.
[[nodiscard]] Result<> attach_downloads(Window::Native& native, ICoreWebView2& view);

}  // namespace shell::win32
