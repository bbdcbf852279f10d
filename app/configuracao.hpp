#pragma once
// Compiled-in identity and configuration of the program. Nothing here is read
// from outside at run time.

#include <cstdint>
#include <string_view>

#include "korvena_versao.hpp"  // generated from the project's version
#include "shell/context.hpp"

namespace korvena {

inline constexpr std::string_view IDENTIFICADOR = "com.korvena.desktop";
inline constexpr std::string_view NOME_PRODUTO = "KORVENA";
inline constexpr std::string_view VERSAO = VERSAO_PROJETO;
inline constexpr std::string_view AUTORES = "Korvena";
inline constexpr std::string_view NOME_PACOTE = "korvena";

// The platform and the outside providers its pages use.
inline constexpr std::string_view HOST_APEX = "korvena.tech";
inline constexpr std::string_view HOST_APP = "app.korvena.tech";
inline constexpr std::string_view HOST_WWW = "www.korvena.tech";
inline constexpr std::string_view DOMINIO_GOOGLE = "google.com";
inline constexpr std::string_view DOMINIO_GOOGLE_BR = "google.com.br";
inline constexpr std::string_view HOST_CONTAS_YOUTUBE = "accounts.youtube.com";
inline constexpr std::string_view DOMINIO_GSTATIC = "gstatic.com";
inline constexpr std::string_view DOMINIO_STRIPE = "stripe.com";
inline constexpr std::string_view DOMINIO_STRIPE_REDE = "stripe.network";
inline constexpr std::string_view DOMINIO_SUPABASE = "supabase.co";

// The name of the local pages' origin; where they are on each platform, and
// the local shell host ("korvena.localhost"), are the shell's to say
// (shell::local_pages).
inline constexpr std::string_view ESQUEMA_SHELL = "korvena";
inline constexpr std::string_view HOST_ESQUEMA_SHELL = "localhost";

inline constexpr std::string_view POLITICA_CONTEUDO =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src https://www.korvena.tech https://app.korvena.tech";
static_assert(POLITICA_CONTEUDO.size() == 156);

inline constexpr std::string_view JANELA_PRINCIPAL = "principal";
// The opening page's background (#141517), shown from the window's first frame.
inline constexpr std::uint8_t COR_FUNDO[3] = {0x14, 0x15, 0x17};
// The spell checker's dictionary: Brazilian Portuguese, where it is installed.
inline constexpr std::string_view IDIOMA_ORTOGRAFIA = "pt_BR";
// The engine's own menus and dialogs, and the language it asks sites for.
inline constexpr std::string_view IDIOMA_INTERFACE = "pt-BR";
inline constexpr std::string_view MENSAGEM_FALHA = "erro ao abrir o KORVENA";

// The notice of a fatal start-up error (aviso_falha.hpp).
inline constexpr std::string_view AVISO_FALHA = "Não foi possível abrir o KORVENA.";
inline constexpr std::string_view AVISO_SEM_WEBVIEW2 =
    "O KORVENA precisa do Microsoft Edge WebView2 Runtime, que não está instalado neste computador.\n\n"
    "Baixe o instalador gratuito da Microsoft (Evergreen Bootstrapper) na página abaixo, instale-o e "
    "abra o KORVENA novamente:";
inline constexpr std::string_view PAGINA_WEBVIEW2 = "https://developer.microsoft.com/microsoft-edge/webview2/";
// The notice's button that opens that page (Windows).
inline constexpr std::string_view BOTAO_BAIXAR_WEBVIEW2 = "Baixar o WebView2 Runtime";

// The shell's configuration: identity, local pages, security policy and the
// texts of the shell's own controls, all compiled in.
[[nodiscard]] shell::Config configuracao_do_shell();

}  // namespace korvena
