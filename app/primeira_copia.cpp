#include "primeira_copia.hpp"

#include <cstdio>

#include "configuracao.hpp"
#include "single_instance/linux/process.hpp"

namespace korvena {

namespace transporte = single_instance::linux_transport;

std::variant<CopiaPosterior, PrimeiraCopia> decidir_copia() {
    auto decisao = transporte::claim_in_session(IDENTIFICADOR, [] {
        return transporte::outgoing_from_process(transporte::activation_token_from_environment());
    });
    // Where the question could not be settled, this goes on as a first copy.
    if (!decisao) return PrimeiraCopia{};
    if (auto* depois = std::get_if<transporte::LaterCopy>(&*decisao)) {
        if (depois->delivery == transporte::Delivery::acknowledged) return CopiaPosterior{0};
        // The running copy holds the session but did not take the start: a
        // second window would break the one-copy rule, silence would hide
        // that the start did nothing.
        const auto motivo = transporte::delivery_text(depois->delivery);
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(MENSAGEM_FALHA.size()), MENSAGEM_FALHA.data(),
                     static_cast<int>(motivo.size()), motivo.data());
        return CopiaPosterior{1};
    }
    return PrimeiraCopia{std::get<transporte::Claimed>(std::move(*decisao))};
}

}  // namespace korvena
