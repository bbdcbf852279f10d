#include "baixar.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "opener/opener.hpp"

namespace korvena {
namespace {

constexpr std::array<std::string_view, 6> EXTENSOES_DOCUMENTO = {"pdf", "xlsx", "xls",
                                                                  "csv", "docx", "doc"};

// Well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool utf8_valido(std::string_view texto) {
    std::size_t i = 0;
    while (i < texto.size()) {
        const auto primeiro = static_cast<std::uint8_t>(texto[i]);
        std::size_t seguintes = 0;
        std::uint8_t minimo = 0x80, maximo = 0xBF;  // range of the second byte
        if (primeiro < 0x80) {
            ++i;
            continue;
        } else if (primeiro >= 0xC2 && primeiro <= 0xDF) {
            seguintes = 1;
        } else if (primeiro >= 0xE0 && primeiro <= 0xEF) {
            seguintes = 2;
            if (primeiro == 0xE0) minimo = 0xA0;
            if (primeiro == 0xED) maximo = 0x9F;
        } else if (primeiro >= 0xF0 && primeiro <= 0xF4) {
            seguintes = 3;
            if (primeiro == 0xF0) minimo = 0x90;
            if (primeiro == 0xF4) maximo = 0x8F;
        } else {
            return false;
        }
        if (texto.size() - i <= seguintes) return false;
        for (std::size_t k = 1; k <= seguintes; ++k) {
            const auto byte = static_cast<std::uint8_t>(texto[i + k]);
            const auto baixo = k == 1 ? minimo : std::uint8_t{0x80};
            const auto alto = k == 1 ? maximo : std::uint8_t{0xBF};
            if (byte < baixo || byte > alto) return false;
        }
        i += seguintes + 1;
    }
    return true;
}

[[maybe_unused]] std::optional<std::string> como_utf8(std::string_view bytes) {
    if (!utf8_valido(bytes)) return std::nullopt;
    return std::string(bytes);
}

// Windows names are UTF-16: an unpaired surrogate is not valid Unicode.
[[maybe_unused]] std::optional<std::string> como_utf8(std::wstring_view texto) {
    std::string saida;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        std::uint32_t ponto = static_cast<std::uint16_t>(texto[i]);
        if (ponto >= 0xD800 && ponto <= 0xDBFF && i + 1 < texto.size()) {
            const std::uint32_t baixo = static_cast<std::uint16_t>(texto[i + 1]);
            if (baixo >= 0xDC00 && baixo <= 0xDFFF) {
                ponto = 0x10000 + ((ponto - 0xD800) << 10) + (baixo - 0xDC00);
                ++i;
            }
        }
        if (ponto >= 0xD800 && ponto <= 0xDFFF) return std::nullopt;
        if (ponto < 0x80) {
            saida += static_cast<char>(ponto);
        } else if (ponto < 0x800) {
            saida += static_cast<char>(0xC0 | (ponto >> 6));
            saida += static_cast<char>(0x80 | (ponto & 0x3F));
        } else if (ponto < 0x10000) {
            saida += static_cast<char>(0xE0 | (ponto >> 12));
            saida += static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
            saida += static_cast<char>(0x80 | (ponto & 0x3F));
        } else {
            saida += static_cast<char>(0xF0 | (ponto >> 18));
            saida += static_cast<char>(0x80 | ((ponto >> 12) & 0x3F));
            saida += static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
            saida += static_cast<char>(0x80 | (ponto & 0x3F));
        }
    }
    return saida;
}

}  // namespace

std::string extensao_documento(const std::filesystem::path& caminho) {
    const auto nome = caminho.filename().native();
    const auto ponto = nome.rfind(std::filesystem::path::value_type('.'));
    if (ponto == nome.npos || ponto == 0) return {};
    auto extensao = como_utf8(std::basic_string_view(nome).substr(ponto + 1));
    if (!extensao) return {};
    for (auto& c : *extensao) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return *std::move(extensao);
}

bool e_documento(std::string_view extensao) {
    for (auto documento : EXTENSOES_DOCUMENTO) {
        if (extensao == documento) return true;
    }
    return false;
}

bool ao_baixar_evento(shell::DownloadEvent& evento) {
    const auto* fim = std::get_if<shell::download_event::Finished>(&evento);
    if (fim == nullptr || !fim->success || !fim->path || fim->path->empty()) return true;

    const auto& caminho = *fim->path;
    if (e_documento(extensao_documento(caminho)) && opener::open_path(caminho)) return true;
    // Other files, and documents nothing would open, are shown in their folder;
    // a file already gone is simply not shown.
    static_cast<void>(opener::reveal(caminho));
    return true;
}

bool ao_baixar(shell::Window&, shell::DownloadEvent& evento) { return ao_baixar_evento(evento); }

}  // namespace korvena
