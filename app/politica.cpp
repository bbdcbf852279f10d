#include "politica.hpp"

#include <array>

#include "configuracao.hpp"
#include "opener/opener.hpp"

namespace korvena {
namespace {

// WebView2 has no custom scheme: Windows serves the local pages on
// http://korvena.localhost, and a korvena: address there is nobody's.
#ifdef _WIN32
constexpr bool shell_tem_esquema = false;
#else
constexpr bool shell_tem_esquema = true;
#endif

// The trusted-host list, in its fixed order: a host entry matched exactly or
// as a domain with its subdomains. Both the rule and the navigation rules
// handed to the shell read it.
struct EntradaConfiavel {
    std::string_view host;
    bool dominio;
};
constexpr std::array<EntradaConfiavel, 11> LISTA_CONFIAVEL{{
    {HOST_APEX, false},
    {HOST_APP, false},
    {HOST_WWW, false},
    {HOST_LOCAL, false},
    {DOMINIO_GOOGLE, true},
    {DOMINIO_GOOGLE_BR, true},
    {HOST_CONTAS_YOUTUBE, false},
    {DOMINIO_GSTATIC, true},
    {DOMINIO_STRIPE, true},
    {DOMINIO_STRIPE_REDE, true},
    {DOMINIO_SUPABASE, true},
}};

bool host_https_confiavel(std::string_view host) {
    for (const auto& entrada : LISTA_CONFIAVEL)
        if (entrada.dominio ? casa_dominio(host, entrada.host) : host == entrada.host) return true;
    return false;
}

}  // namespace

bool casa_dominio(std::string_view host, std::string_view dominio) {
    if (host == dominio) return true;
    return host.size() > dominio.size() && host.ends_with(dominio) &&
           host[host.size() - dominio.size() - 1] == '.';
}

bool url_permitida(const shell::Url& url) {
    const std::string_view esquema = url.scheme();
    const std::string_view host = url.host_or_empty();
    if (esquema.empty()) return false;
    // The shell's own scheme stands with the five-letter ones, whatever its length.
    if (esquema == ESQUEMA_SHELL) return shell_tem_esquema;
    switch (esquema.size()) {
        case 4:
            if (esquema == "http") return host == HOST_LOCAL;
            return esquema == "data" || esquema == "blob";
        case 5:
            if (esquema == "https") return host_https_confiavel(host);
            return esquema == "about";
        default:
            return false;
    }
}

shell::NavigationRules regras_de_navegacao() {
    using Match = shell::NavigationRules::HostMatch;
    shell::NavigationRules regras;
    if (shell_tem_esquema) regras.allow(std::string(ESQUEMA_SHELL));
    regras.allow("http", Match::exact, std::string(HOST_LOCAL));
    for (const auto& entrada : LISTA_CONFIAVEL)
        regras.allow("https", entrada.dominio ? Match::domain : Match::exact, std::string(entrada.host));
    for (const char* esquema : {"data", "blob", "about"}) regras.allow(esquema);
    return regras;
}

bool entregavel_ao_sistema(const shell::Url& url) {
    const std::string_view esquema = url.scheme();
    return esquema == "mailto" || esquema == "https" || esquema == "http";
}

DecisaoJanela decidir_nova_janela(const shell::Url& url) {
    // The hosted back end is shown inside as a navigation but never in a popup
    // of its own, whatever the scheme.
    const bool back_end = casa_dominio(url.host_or_empty(), DOMINIO_SUPABASE);
    const bool permitida = url_permitida(url);
    if (back_end || !permitida) return {shell::NewWindowAnswer::deny, true};
    return {shell::NewWindowAnswer::allow, false};
}

void abrir_fora(const shell::Url& url) {
    if (!entregavel_ao_sistema(url)) return;
    // Nobody is told about a refused hand-off: the window simply stays put.
    static_cast<void>(opener::open(url.text()));
}

bool ao_navegar(const shell::Url& url) {
    const bool permitida = url_permitida(url);
    if (!permitida) abrir_fora(url);
    return permitida;
}

shell::NewWindowAnswer ao_abrir_janela(shell::Url url, shell::WindowFeatures) {
    const auto decisao = decidir_nova_janela(url);
    if (decisao.abrir_fora) abrir_fora(url);
    return decisao.resposta;
}

}  // namespace korvena
