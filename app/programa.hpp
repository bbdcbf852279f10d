#pragma once
#include <functional>
#include <memory>

#include "shell/app.hpp"
#include "single_instance/single_instance.hpp"

namespace korvena {

// The whole run of the program, with the single-instance facility made by the
// caller: builds the context on a start-up thread, builds the application and
// runs it. Returns the process's exit status; fatal errors are written to the
// standard error stream and shown here. `ajustar` lets a test harness adjust
// the builder before it is built.
int executar(std::unique_ptr<single_instance::SingleInstance> instancia,
             const std::function<void(shell::Builder&)>& ajustar = nullptr);

}  // namespace korvena
