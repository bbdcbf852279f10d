// Placeholder until finished downloads are handled: lets every download proceed.
#include "baixar.hpp"

namespace korvena {

bool ao_baixar(shell::Window&, shell::DownloadEvent&) { return true; }

}  // namespace korvena
