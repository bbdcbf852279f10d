#pragma once
#include <memory>

#include "shell/app.hpp"
#include "single_instance/single_instance.hpp"

namespace korvena {

// Setup hook: creates the main window on the opening page.
shell::Result<> configurar(shell::App& app);

// The application builder with the program's facilities, in order, and its
// setup hook. Shared by the entry point and the test harness.
[[nodiscard]] shell::Builder montar();
// The same with the single-instance facility made by the caller (one that
// adopted what the process settled before loading the toolkit).
[[nodiscard]] shell::Builder montar(std::unique_ptr<single_instance::SingleInstance> instancia);

}  // namespace korvena
