#include "aviso_falha.hpp"

namespace korvena {

// Started from a terminal or a desktop entry, the program's standard error
// stream reaches the terminal or the session's journal.
void avisar_falha(const shell::Error&) {}

}  // namespace korvena
