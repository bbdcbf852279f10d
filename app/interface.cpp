// The interface library's entry: the program's run, with the single-instance
// facility adopting the endpoint that the executable claimed.
#include <type_traits>
#include <utility>

#include "instancia.hpp"
#include "interface.hpp"
#include "programa.hpp"
#include "single_instance/linux/facility.hpp"

extern "C" [[gnu::visibility("default")]] int korvena_executar_interface(
    std::optional<single_instance::linux_transport::Claimed>& primeira) {
    return korvena::executar(single_instance::adopting(korvena::ao_segunda_instancia, std::move(primeira)));
}

static_assert(std::is_same_v<decltype(korvena_executar_interface), korvena::EntradaInterface>);
