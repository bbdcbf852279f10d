#pragma once
// Which addresses the main window may show, and what happens to the rest.
// The decisions are pure functions; the hooks act on them.

#include <string_view>

#include "shell/navigation_rules.hpp"
#include "shell/url.hpp"
#include "shell/window.hpp"

namespace korvena {

// True when `host` equals `dominio` or is a subdomain of it; byte for byte.
[[nodiscard]] bool casa_dominio(std::string_view host, std::string_view dominio);

// True when the URL may be shown inside the main window.
[[nodiscard]] bool url_permitida(const shell::Url& url);

// url_permitida as data, for the shell to refuse top-level requests before
// they leave; it must give the same answers.
[[nodiscard]] shell::NavigationRules regras_de_navegacao();

// True for the schemes the system may be handed: http, https and mailto.
[[nodiscard]] bool entregavel_ao_sistema(const shell::Url& url);

// What the new-window hook answers, and whether it hands the URL out.
struct DecisaoJanela {
    shell::NewWindowAnswer resposta = shell::NewWindowAnswer::deny;
    bool abrir_fora = false;
};
[[nodiscard]] DecisaoJanela decidir_nova_janela(const shell::Url& url);

// Hands an http, https or mailto URL to the system; ignores every other scheme.
void abrir_fora(const shell::Url& url);

// Navigation hook: true lets the navigation proceed.
[[nodiscard]] bool ao_navegar(const shell::Url& url);

// New-window hook.
[[nodiscard]] shell::NewWindowAnswer ao_abrir_janela(shell::Url url, shell::WindowFeatures features);

}  // namespace korvena
