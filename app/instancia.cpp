#include "instancia.hpp"

#include "configuracao.hpp"

namespace korvena {

void ao_segunda_instancia(shell::App& app, std::vector<std::string>, std::string) {
    shell::Window* principal = app.window(JANELA_PRINCIPAL);
    // Before configurar has built it, or while it closes: nothing to bring back.
    if (principal == nullptr) return;
    // Both steps run, in this order, whatever the first one returned; a
    // window that is not minimised keeps its state.
    if (auto minimized = principal->is_minimized(); minimized && *minimized) {
        (void)principal->unminimize();
    }
    (void)principal->set_focus();
}

}  // namespace korvena
