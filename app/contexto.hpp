#pragma once
#include "shell/context.hpp"
#include "shell/error.hpp"

namespace korvena {

// The compiled-in application context: configuration, package information,
// asset table, default window icon and permission authority.
[[nodiscard]] shell::Result<shell::Context> construir_contexto();

}  // namespace korvena
