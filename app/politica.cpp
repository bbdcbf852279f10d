// Placeholder until the navigation policy lands: lets everything through.
#include "politica.hpp"

namespace korvena {

bool casa_dominio(std::string_view host, std::string_view dominio) { return host == dominio; }
bool url_permitida(const shell::Url&) { return true; }
void abrir_fora(const shell::Url&) {}
bool ao_navegar(const shell::Url&) { return true; }
shell::NewWindowAnswer ao_abrir_janela(shell::Url, shell::WindowFeatures) {
    return shell::NewWindowAnswer::allow;
}

}  // namespace korvena
