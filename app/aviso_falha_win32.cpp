#include <windows.h>

#include "aviso_falha.hpp"
#include "configuracao.hpp"
#include "shell/win32/text.hpp"

namespace korvena {

void avisar_falha(const shell::Error& erro) {
    // No window of ours exists or survives here: no owner, and brought to the
    // front so a start from the Start menu does not hide it behind the shell.
    MessageBoxW(nullptr, shell::win32::to_wide(texto_aviso_falha(erro)).c_str(),
                shell::win32::to_wide(NOME_PRODUTO).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace korvena
