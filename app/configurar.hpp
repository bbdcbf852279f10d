#pragma once
#include "shell/app.hpp"

namespace korvena {

// Setup hook: creates the main window on the opening page.
shell::Result<> configurar(shell::App& app);

// The application builder with the program's facilities, in order, and its
// setup hook. Shared by the entry point and the test harness.
[[nodiscard]] shell::Builder montar();

}  // namespace korvena
