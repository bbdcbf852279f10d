// Entry point where the program is one executable (Windows). The program
// reads no argument, variable or file of its own.
#include <memory>

#include "configuracao.hpp"
#include "instancia.hpp"
#include "programa.hpp"
#include "shell/win32/dpi.hpp"
#include "shell/win32/platform.hpp"

int main() {
    // First of all: the taskbar then groups the window with the Start-menu
    // shortcut, which carries the same ID, as one button.
    (void)shell::win32::set_app_user_model_id(korvena::IDENTIFICADOR);
    // The manifest declares the awareness; this call only counts where Windows
    // did not apply it (it then refuses, the awareness being set), and comes
    // before any window: Windows fixes the awareness of each window as it is made.
    (void)shell::win32::become_per_monitor_dpi_aware();
    return korvena::executar(std::make_unique<single_instance::SingleInstance>(korvena::ao_segunda_instancia));
}
