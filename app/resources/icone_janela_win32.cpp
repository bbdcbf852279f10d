// On Windows the default window icon is the executable's own icon group.
#include "icone_janela.hpp"
#include "shell/win32/platform.hpp"

namespace korvena {

std::vector<shell::Image> carregar_icone_janela() { return shell::win32::load_default_window_icon(); }

}  // namespace korvena
