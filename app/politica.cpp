#include "politica.hpp"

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

bool host_https_confiavel(std::string_view host) {
    if (host == HOST_APEX || host == HOST_APP || host == HOST_WWW) return true;
    if (host == HOST_LOCAL) return true;
    if (casa_dominio(host, DOMINIO_GOOGLE)) return true;
    if (casa_dominio(host, DOMINIO_GOOGLE_BR)) return true;
    if (host == HOST_CONTAS_YOUTUBE) return true;
    if (casa_dominio(host, DOMINIO_GSTATIC)) return true;
    if (casa_dominio(host, DOMINIO_STRIPE)) return true;
    if (casa_dominio(host, DOMINIO_STRIPE_REDE)) return true;
    return casa_dominio(host, DOMINIO_SUPABASE);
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
