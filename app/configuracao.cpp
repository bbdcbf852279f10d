#include "configuracao.hpp"

namespace korvena {
namespace {

// Everything the shell's own controls say to the user (Linux: the download
// bar and the find bar; WebView2 brings its own, in the system's language).
shell::InterfaceTexts textos_da_interface() {
    shell::InterfaceTexts textos;
    textos.download_cancel = "Cancelar";
    textos.download_open_folder = "Abrir pasta";
    textos.download_dismiss = "Fechar";
    textos.download_progress = "{received} de {total}";
    textos.download_done = "Concluído · {size}";
    textos.download_failed = "Falha ao baixar {name}";
    textos.find_placeholder = "Localizar na página";
    textos.find_previous = "Anterior (Shift+Enter)";
    textos.find_next = "Próximo (Enter)";
    textos.find_close = "Fechar (Esc)";
    textos.find_no_match = "Nenhum resultado";
    textos.find_one_match = "1 resultado";
    textos.find_matches = "{count} resultados";
    textos.find_many_matches = "Mais de {count} resultados";
    textos.one_byte = "1 byte";
    textos.bytes = "{count} bytes";
    // One decimal with a comma, as Brazilian readers write it: "1,5 KB".
    textos.decimal_separator = ",";
    return textos;
}

}  // namespace

shell::Config configuracao_do_shell() {
    shell::Config config;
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
    config.interface_language = IDIOMA_INTERFACE;
    // The opening page's probe and the post-login page go to the platform first.
    config.preconnect_origins = {"https://" + std::string(HOST_WWW)};
    config.texts = textos_da_interface();
    return config;
}

}  // namespace korvena
