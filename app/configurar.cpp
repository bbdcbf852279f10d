/*
 * Assembles the application in two stages. montar registers the facilities and a setup hook on a
 * builder; when that hook runs, configurar creates the main window and attaches the navigation,
 * popup and download hooks.
 */
#include "configurar.hpp"

#include <memory>

#include "baixar.hpp"
#include "configuracao.hpp"
#include "opener/opener.hpp"
#include "politica.hpp"
#include "single_instance/single_instance.hpp"
#include "window_state/window_state.hpp"

namespace korvena {

shell::Result<> configurar(shell::App& app, shell::DownloadHook ao_baixar_arquivo) {
    // ao_navegar consults the same rule table that is passed beside it, so a host added there
    // changes both.
    auto janela = shell::WindowBuilder(app, std::string(JANELA_PRINCIPAL), "index.html")
                      .title(std::string(NOME_PRODUTO))
                      .inner_size(1366, 820)
                      .min_inner_size(1024, 640)
                      .maximized(true)
                      .zoom_hotkeys_enabled(true)
                      .background_color({COR_FUNDO[0], COR_FUNDO[1], COR_FUNDO[2]})
                      .on_navigation(ao_navegar, regras_de_navegacao())
                      .on_new_window(ao_abrir_janela)
                      .on_download(std::move(ao_baixar_arquivo))
                      .build();
    // Only the failure is passed on; the built window is not returned to the caller.
    if (!janela) return std::unexpected(janela.error());
    return {};
}

shell::Builder montar(std::unique_ptr<single_instance::SingleInstance> instancia) {
    shell::Builder builder;
    // The setup lambda lets the default download hook apply, since a function pointer carries no
    // default arguments.
    builder.facility(std::move(instancia))
        .facility(std::make_unique<window_state::WindowState>())
        .facility(std::make_unique<opener::Opener>())
        .setup([](shell::App& app) { return configurar(app); });
    return builder;
}

}  // namespace korvena
