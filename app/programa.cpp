/*
 * Carries a run from builder to exit status. `executar` makes the builder around the caller's
 * single-instance facility, applies `ajustar` if there is one, and hands it to `executar_com`,
 * which needs the context before the application and the application before the loop. The first
 * step to fail ends the run with status 1.
 */
#include "programa.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "aviso_falha.hpp"
#include "configuracao.hpp"
#include "configurar.hpp"
#include "contexto.hpp"
#include "shell/startup.hpp"

namespace korvena {
namespace {

// The line goes out before the notice, which waits for the user.
int falhar(std::string_view linha, const shell::Error& erro) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(linha.size()), linha.data());
    std::fflush(stderr);
    avisar_falha(erro);
    return 1;
}

int falhar_ao_abrir(const shell::Error& erro) {
    return falhar(std::string(MENSAGEM_FALHA) + ": " + erro.describe(), erro);
}

int executar_com(shell::Builder builder) {
    // The context holds generated tables; it is built off the main thread's stack.
    constexpr std::size_t pilha = 8 * 1024 * 1024;
    // The optional is filled inside the thread, so it may be dereferenced only after `iniciada` is
    // checked; the result within it tells separately whether the context was built.
    std::optional<shell::Result<shell::Context>> contexto;
    auto iniciada = shell::run_on_thread(pilha, [&] { contexto.emplace(construir_contexto()); });
    if (!iniciada) return falhar(iniciada.error().describe(), iniciada.error());
    if (!*contexto) return falhar_ao_abrir(contexto->error());

    auto app = builder.build(std::move(**contexto));
    if (!app) return falhar_ao_abrir(app.error());

    auto status = (*app)->run();
    if (!status) return falhar_ao_abrir(status.error());
    return *status;
}

}  // namespace

int executar(std::unique_ptr<single_instance::SingleInstance> instancia,
             const std::function<void(shell::Builder&)>& ajustar) {
    shell::Builder builder = montar(std::move(instancia));
    if (ajustar) ajustar(builder);
    return executar_com(std::move(builder));
}

}  // namespace korvena
