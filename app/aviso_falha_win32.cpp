#include <windows.h>
#include <commctrl.h>

#include "aviso_falha.hpp"
#include "configuracao.hpp"
#include "opener/opener.hpp"
#include "shell/win32/text.hpp"

namespace korvena {
namespace {

constexpr int BOTAO_BAIXAR = 100;

// TaskDialogIndirect is in version 6 of the common controls, which the
// manifest asks for; without it (a copy run without its manifest) the plain box stays.
using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

TaskDialogIndirectFn task_dialog() {
    HMODULE controles = LoadLibraryW(L"comctl32.dll");
    if (controles == nullptr) return nullptr;
    return reinterpret_cast<TaskDialogIndirectFn>(
        reinterpret_cast<void*>(GetProcAddress(controles, "TaskDialogIndirect")));
}

// No engine: a dialog whose button opens Microsoft's download page, rather than
// an address to copy by hand. False when the dialog could not be shown.
bool avisar_sem_webview2(const shell::Error& erro) {
    TaskDialogIndirectFn mostrar = task_dialog();
    if (mostrar == nullptr) return false;
    const std::wstring titulo = shell::win32::to_wide(NOME_PRODUTO);
    const std::wstring texto = shell::win32::to_wide(texto_aviso_falha(erro));
    const std::wstring baixar = shell::win32::to_wide(BOTAO_BAIXAR_WEBVIEW2);
    const TASKDIALOG_BUTTON botoes[] = {{BOTAO_BAIXAR, baixar.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_CLOSE_BUTTON;
    config.pszWindowTitle = titulo.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = texto.c_str();
    config.cButtons = 1;
    config.pButtons = botoes;
    config.nDefaultButton = BOTAO_BAIXAR;
    int escolhido = 0;
    if (FAILED(mostrar(&config, &escolhido, nullptr, nullptr))) return false;
    if (escolhido == BOTAO_BAIXAR) {
        if (auto aberta = opener::open(PAGINA_WEBVIEW2); !aberta) {
            // No browser took the address: it is still in the text, to be copied.
            MessageBoxW(nullptr, texto.c_str(), titulo.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        }
    }
    return true;
}

}  // namespace

void avisar_falha(const shell::Error& erro) {
    if (erro.category == shell::Error::Category::missing_engine && avisar_sem_webview2(erro)) return;
    // No window of ours exists or survives here: no owner, and brought to the
    // front so a start from the Start menu does not hide it behind the shell.
    MessageBoxW(nullptr, shell::win32::to_wide(texto_aviso_falha(erro)).c_str(),
                shell::win32::to_wide(NOME_PRODUTO).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace korvena
