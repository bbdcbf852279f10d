// The package's own custom action: when the package finds no WebView2 runtime
// registered (the condition stands in its InstallExecuteSequence row), it says
// so as a warning. In a full or reduced interface Windows Installer shows it in
// a box with one OK button; silent installs write it to the log. The
// installation goes on either way: the program explains it again at start.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "configuracao.hpp"
#include "shell/win32/text.hpp"

namespace {

constexpr std::string_view AVISO_INSTALADOR_SEM_WEBVIEW2 =
    "O KORVENA será instalado, mas precisa do Microsoft Edge WebView2 Runtime, que não está "
    "instalado neste computador.\n\n"
    "Baixe o instalador gratuito da Microsoft (Evergreen Bootstrapper) na página abaixo e instale-o "
    "antes de abrir o KORVENA:";

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall avisar_sem_webview2(MSIHANDLE instalacao) {
    const std::wstring texto = shell::win32::to_wide(std::string(AVISO_INSTALADOR_SEM_WEBVIEW2) + "\n\n" +
                                                     std::string(korvena::PAGINA_WEBVIEW2));
    PMSIHANDLE registro = MsiCreateRecord(1);
    // Field 0 is the template: the text itself, with no [n] fields to format.
    MsiRecordSetStringW(registro, 0, L"[1]");
    MsiRecordSetStringW(registro, 1, texto.c_str());
    MsiProcessMessage(instalacao, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING),
                      registro);
    // A notice only: a missing runtime never stops the installation.
    return ERROR_SUCCESS;
}
