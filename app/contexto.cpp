#include "contexto.hpp"

#include "configuracao.hpp"
#include "icone_janela.hpp"
#include "opener/opener.hpp"
#include "shell/bridge.hpp"
#include "window_state/window_state.hpp"

namespace korvena {

const shell::AssetTable& tabela_de_ativos();  // generated from src/

shell::Result<shell::Context> construir_contexto() {
    shell::Context contexto;
    shell::Config& config = contexto.config;
    config.identifier = IDENTIFICADOR;
    config.product_name = NOME_PRODUTO;
    config.main_binary_name = NOME_PRODUTO;
    config.version = VERSAO;
    config.local_scheme = ESQUEMA_SHELL;
    config.local_host = HOST_ESQUEMA_SHELL;
    config.security.content_security_policy = std::string(POLITICA_CONTEUDO);
    config.frontend_dist = "../src";
    config.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                              "icons/icon.ico"};
    config.spell_checking_languages = {std::string(IDIOMA_ORTOGRAFIA)};
    // The opening page's probe and the post-login page go to the platform first.
    config.preconnect_origins = {"https://" + std::string(HOST_WWW)};

    contexto.default_window_icon = carregar_icone_janela();

    auto versao = shell::Version::parse(VERSAO);
    if (!versao) return shell::fail(shell::Error::Category::parse, "versão inválida");
    contexto.package = shell::PackageInfo{std::string(NOME_PRODUTO), *versao, std::string(AUTORES),
                                          std::string(NOME_PRODUTO), std::string(NOME_PACOTE)};
    contexto.assets = tabela_de_ativos();
    // Every command the shell and the facilities publish is known, and none
    // is granted: pages call no native code.
    std::vector<std::string> catalogo = shell::core_commands();
    for (auto publicados : {opener::published_commands(), window_state::published_commands()})
        catalogo.insert(catalogo.end(), publicados.begin(), publicados.end());
    contexto.authority = shell::Authority(std::move(catalogo), {});
    return contexto;
}

}  // namespace korvena
