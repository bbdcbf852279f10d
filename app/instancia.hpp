#pragma once
// Activation of the running copy when the program is started again.

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace korvena {

// Brings the main window back and to the front; the arguments and working
// directory of the later copy are not used.
void ao_segunda_instancia(shell::App& app, std::vector<std::string> argumentos,
                          std::string diretorio);

}  // namespace korvena
