#pragma once
// Where the program's two halves meet on Linux. The executable (lancador.cpp)
// settles the single-instance question with nothing heavier than GLib loaded,
// so a later copy hands over and ends at once; only a first copy opens the
// interface library, which holds the toolkit, the engine and the rest of the
// program, and runs the program through its one exported function.

#include <optional>

#include "single_instance/linux/instance.hpp"

namespace korvena {

inline constexpr const char* ENTRADA_INTERFACE = "korvena_executar_interface";

// Runs the program as the first copy on the endpoint the executable claimed,
// or on none where the question could not be settled; returns the exit status.
using EntradaInterface = int(std::optional<single_instance::linux_transport::Claimed>& primeira);

}  // namespace korvena
