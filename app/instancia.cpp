// Placeholder until single-instance activation lands.
#include "instancia.hpp"

#include "configuracao.hpp"

namespace korvena {

void ao_segunda_instancia(shell::App& app, std::vector<std::string>, std::string) {
    shell::Window* principal = app.window(JANELA_PRINCIPAL);
    if (principal == nullptr) return;
    (void)principal->unminimize();
    (void)principal->set_focus();
}

}  // namespace korvena
