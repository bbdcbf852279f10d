#pragma once
// What the user is shown of a fatal start-up error. A program started from
// the desktop has no standard error stream, so on Windows a message box says
// what went wrong; the text goes to standard error as well.

#include <string>

#include "shell/error.hpp"

namespace korvena {

// The text of the notice, in Brazilian Portuguese. A missing engine gets the
// way to install it; any other error, its own description.
[[nodiscard]] std::string texto_aviso_falha(const shell::Error& erro);

// Shows the notice and returns when the user has dismissed it (Windows: a
// modal message box with no owner). Where programs keep their standard error
// stream visible (Linux), shows nothing.
void avisar_falha(const shell::Error& erro);

}  // namespace korvena
