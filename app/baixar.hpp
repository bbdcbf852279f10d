#pragma once
// What happens to files that pages download.

#include "shell/window.hpp"

namespace korvena {

// Download hook: lets every download proceed; opens or reveals finished ones.
bool ao_baixar(shell::Window& janela, shell::DownloadEvent& evento);

}  // namespace korvena
