#pragma once
// Which addresses the main window may show, and what happens to the rest.
// The trusted-origin rule is stated once, as the navigation rules; the
// decisions are pure functions returning what to do, and the hooks act on them.

#include <string_view>

#include "shell/navigation_rules.hpp"
#include "shell/url.hpp"
#include "shell/window.hpp"

namespace korvena {

// True when `host` equals `dominio` or is a subdomain of it; byte for byte.
[[nodiscard]] bool casa_dominio(std::string_view host, std::string_view dominio);

// The trusted-origin rule as data: the schemes and the trusted-host list,
// which the shell applies before a top-level request leaves.
[[nodiscard]] const shell::NavigationRules& regras_de_navegacao();

// True when the URL may be shown inside the main window.
[[nodiscard]] bool url_permitida(const shell::Url& url);

// True for the schemes the system may be handed: http, https and mailto.
[[nodiscard]] bool entregavel_ao_sistema(const shell::Url& url);

// What to do with a target: show it inside, hand it to the system (and keep
// it out), or keep it out with nothing else done.
enum class Decisao { mostrar, entregar, recusar };

[[nodiscard]] Decisao decidir_navegacao(const shell::Url& url);
// `mostrar` is a popup of the engine's; the hosted back end never gets one.
[[nodiscard]] Decisao decidir_nova_janela(const shell::Url& url);

// Hands an http, https or mailto URL to the system; ignores every other scheme.
void abrir_fora(const shell::Url& url);

// Carries a decision out: the one place a target is handed out. True for `mostrar`.
bool cumprir(Decisao decisao, const shell::Url& url);

// Navigation hook: true lets the navigation proceed.
[[nodiscard]] bool ao_navegar(const shell::Url& url);

// New-window hook.
[[nodiscard]] shell::NewWindowAnswer ao_abrir_janela(shell::Url url, shell::WindowFeatures features);

}  // namespace korvena
