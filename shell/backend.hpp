#pragma once
// What each backend provides to the portable application and window code.
// One implementation per platform, chosen at build time.

#include <functional>
#include <memory>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace shell::backend {

// Creates the backend state of a new application (no display work yet).
std::unique_ptr<App::Native, App::NativeDeleter> create(App& app);

// Connects to the display and prepares the toolkit; runs after the
// facilities' set-up so a later copy can hand over without a display.
Result<> initialise(App& app);

// Runs the loop; `ready` is called once, from the loop, when it is running.
// Returns the application's exit status, or a status of the backend's own
// when the loop itself failed.
int run(App& app, std::function<void()> ready);
// Ends the loop that run() runs, once the application has its exit status.
void end_loop(App& app);
void post(App& app, std::function<void()> task);

// Creates a native window with its web view and starts the first load;
// where the engine starts slowly (WebView2), the window alone.
Result<std::unique_ptr<Window>> create_window(App& app, WindowBuilder::Options options);
// Gives a window that create_window left without one its web view and starts
// the first load, once the window is placed and shown; nothing where
// create_window made the view.
Result<> attach_view(App& app, Window& window);

}  // namespace shell::backend
