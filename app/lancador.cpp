// Entry point on Linux. A later copy hands its command line to the running
// copy and ends before the toolkit and the engine are loaded; a first copy
// opens the interface library and runs the program there (interface.hpp).
// The program reads no argument, variable or file of its own.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <variant>

#include "configuracao.hpp"
#include "interface.hpp"
#include "primeira_copia.hpp"

namespace {

// Opened with RTLD_NODELETE: the engine's threads outlive the run, so the
// library must stay mapped after its handle is closed.
struct FecharBiblioteca {
    void operator()(void* biblioteca) const noexcept { dlclose(biblioteca); }
};
using Biblioteca = std::unique_ptr<void, FecharBiblioteca>;

int falhar_ao_carregar() {
    const char* motivo = dlerror();
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(korvena::MENSAGEM_FALHA.size()),
                 korvena::MENSAGEM_FALHA.data(), motivo != nullptr ? motivo : "?");
    return 1;
}

}  // namespace

int main() {
    auto copia = korvena::decidir_copia();
    if (auto* depois = std::get_if<korvena::CopiaPosterior>(&copia)) return depois->status;
    auto& primeira = std::get<korvena::PrimeiraCopia>(copia);

    Biblioteca biblioteca(dlopen(KORVENA_BIBLIOTECA_INTERFACE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!biblioteca) return falhar_ao_carregar();
    auto* entrada = reinterpret_cast<korvena::EntradaInterface*>(
        dlsym(biblioteca.get(), korvena::ENTRADA_INTERFACE));
    if (entrada == nullptr) return falhar_ao_carregar();
    return entrada(primeira);
}
