#include "politica.hpp"

#include <string>

#include "configuracao.hpp"
#include "opener/opener.hpp"
#include "shell/local_pages.hpp"

namespace korvena {
namespace {

shell::NavigationRules montar_regras() {
    using Match = shell::NavigationRules::HostMatch;
    // Whether the local pages have a scheme of the shell's own (not on
    // Windows), and the local shell host, are the shell's to say.
    const shell::LocalPages locais = shell::local_pages(configuracao_do_shell());
    shell::NavigationRules regras;
    if (locais.scheme) regras.allow(*locais.scheme);
    regras.allow("http", Match::exact, locais.host);
    // The trusted-host list, in its fixed order.
    regras.allow("https", Match::exact, std::string(HOST_APEX))
        .allow("https", Match::exact, std::string(HOST_APP))
        .allow("https", Match::exact, std::string(HOST_WWW))
        .allow("https", Match::exact, locais.host)
        .allow("https", Match::domain, std::string(DOMINIO_GOOGLE))
        .allow("https", Match::domain, std::string(DOMINIO_GOOGLE_BR))
        .allow("https", Match::exact, std::string(HOST_CONTAS_YOUTUBE))
        .allow("https", Match::domain, std::string(DOMINIO_GSTATIC))
        .allow("https", Match::domain, std::string(DOMINIO_STRIPE))
        .allow("https", Match::domain, std::string(DOMINIO_STRIPE_REDE))
        .allow("https", Match::domain, std::string(DOMINIO_SUPABASE));
    for (const char* esquema : {"data", "blob", "about"}) regras.allow(esquema);
    return regras;
}

}  // namespace

bool casa_dominio(std::string_view host, std::string_view dominio) { return shell::host_in_domain(host, dominio); }

const shell::NavigationRules& regras_de_navegacao() {
    // Built once from compiled-in data and never changed.
    static const shell::NavigationRules regras = montar_regras();
    return regras;
}

bool url_permitida(const shell::Url& url) { return regras_de_navegacao().allows(url); }

bool entregavel_ao_sistema(const shell::Url& url) {
    const std::string_view esquema = url.scheme();
    return esquema == "mailto" || esquema == "https" || esquema == "http";
}

namespace {
Decisao fora(const shell::Url& url) { return entregavel_ao_sistema(url) ? Decisao::entregar : Decisao::recusar; }
}  // namespace

Decisao decidir_navegacao(const shell::Url& url) { return url_permitida(url) ? Decisao::mostrar : fora(url); }

Decisao decidir_nova_janela(const shell::Url& url) {
    // The hosted back end is shown inside as a navigation but never in a popup
    // of its own, whatever the scheme.
    if (casa_dominio(url.host_or_empty(), DOMINIO_SUPABASE)) return fora(url);
    return decidir_navegacao(url);
}

void abrir_fora(const shell::Url& url) {
    if (!entregavel_ao_sistema(url)) return;
    // Nobody is told about a refused hand-off: the window simply stays put.
    static_cast<void>(opener::open(url.text()));
}

bool cumprir(Decisao decisao, const shell::Url& url) {
    if (decisao == Decisao::entregar) abrir_fora(url);
    return decisao == Decisao::mostrar;
}

bool ao_navegar(const shell::Url& url) { return cumprir(decidir_navegacao(url), url); }

shell::NewWindowAnswer ao_abrir_janela(shell::Url url, shell::WindowFeatures) {
    return cumprir(decidir_nova_janela(url), url) ? shell::NewWindowAnswer::allow : shell::NewWindowAnswer::deny;
}

}  // namespace korvena
