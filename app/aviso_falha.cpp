/*
 * Joins the notice from blocks parted by a blank line; an error with an empty description leaves
 * the fixed sentence alone.
 */
#include "aviso_falha.hpp"

#include "configuracao.hpp"

namespace korvena {

std::string texto_aviso_falha(const shell::Error& erro) {
    if (erro.category == shell::Error::Category::missing_engine) {
        return std::string(AVISO_SEM_WEBVIEW2) + "\n\n" + std::string(PAGINA_WEBVIEW2);
    }
    std::string texto(AVISO_FALHA);
    if (!erro.describe().empty()) texto += "\n\n" + erro.describe();
    return texto;
}

}  // namespace korvena
