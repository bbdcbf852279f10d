// Entry point where the program is one executable (Windows). The program
// reads no argument, variable or file of its own.
#include "programa.hpp"
#include "shell/win32/dpi.hpp"

int main() {
    // Before any window of the process: Windows fixes the awareness of each window as it is made.
    (void)shell::win32::become_per_monitor_dpi_aware();
    return korvena::executar();
}
