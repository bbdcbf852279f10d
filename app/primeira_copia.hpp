#pragma once
// The single-instance question on Linux, settled before the toolkit and the
// engine are loaded: by the executable (lancador.cpp), and by the test host
// the same way. The facility then serves the endpoint a first copy claimed.

#include <optional>
#include <variant>

#include "single_instance/linux/instance.hpp"

namespace korvena {

// A later copy ends with this status: 0 once the running copy took its
// start, 1 (said on the error stream) when it did not.
struct CopiaPosterior {
    int status = 0;
};
// A first copy holds the endpoint it claimed, or none where the question
// could not be settled.
using PrimeiraCopia = std::optional<single_instance::linux_transport::Claimed>;

[[nodiscard]] std::variant<CopiaPosterior, PrimeiraCopia> decidir_copia();

}  // namespace korvena
