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
    // The opening page's own words: a page whose server stopped answering
    // shows the same notice, with the same retry.
    textos.connection_lost_title = "Sem conexão com a plataforma";
    textos.connection_lost_explanation =
        "Confira a internet deste computador. O KORVENA tenta de novo sozinho a cada 10 segundos.";
    textos.connection_retry = "Tentar agora";
    textos.connecting = "Conectando";
    textos.page_failed_title = "Esta página parou de funcionar";
    textos.page_failed_explanation =
        "Ela parou várias vezes seguidas e o KORVENA não a abriu de novo sozinho. Carregue a página de novo "
        "para continuar.";
    textos.page_failed_reload = "Carregar de novo";
    textos.unresponsive_title = "A página não está respondendo";
    textos.unresponsive_message =
        "Ela pode estar ocupada com uma tarefa demorada. Você pode esperar ou recarregar a página "
        "(alterações não salvas nela serão perdidas).";
    textos.unresponsive_wait = "Esperar";
    textos.unresponsive_reload = "Recarregar";
    return textos;
}

}  // namespace

shell::Config configuracao_do_shell() {
    shell::Config config;
    config.identifier = IDENTIFICADOR;
    config.product_name = NOME_PRODUTO;
    config.local_scheme = ESQUEMA_SHELL;
    config.local_host = HOST_ESQUEMA_SHELL;
    config.security.content_security_policy = std::string(POLITICA_CONTEUDO);
    config.spell_checking_languages = {std::string(IDIOMA_ORTOGRAFIA)};
    config.interface_language = IDIOMA_INTERFACE;
    // The opening page's probe and the post-login page go to the platform first.
    config.preconnect_origins = {"https://" + std::string(HOST_WWW)};
    config.texts = textos_da_interface();
    return config;
}

}  // namespace korvena
