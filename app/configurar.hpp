#pragma once
#include <memory>

#include "baixar.hpp"
#include "shell/app.hpp"
#include "single_instance/single_instance.hpp"

namespace korvena {

// Setup hook: creates the main window on the opening page. A test host may
// give the window a download hook that wraps the program's own.
shell::Result<> configurar(shell::App& app, shell::DownloadHook ao_baixar_arquivo = ao_baixar);

// The application builder with the program's facilities, in order, and its
// setup hook. Shared by the entry points and the test harness; the caller
// makes the single-instance facility (on Linux, one that adopted what the
// process settled before loading the toolkit).
[[nodiscard]] shell::Builder montar(std::unique_ptr<single_instance::SingleInstance> instancia);

}  // namespace korvena
