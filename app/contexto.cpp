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
    contexto.config = configuracao_do_shell();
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
