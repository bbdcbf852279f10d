/*
 * Routes finished downloads by file extension. The hook takes the path out of the event, reduces
 * its name to a lowered extension, looks that up in a fixed list and hands the file to the opener,
 * either to open it or to show its folder.
 */
#include "baixar.hpp"

#include <array>
#include <optional>
#include <variant>

#include "opener/opener.hpp"
#include "shell/unicode.hpp"

namespace korvena {
namespace {

// Entries must be lower case and without the dot, because e_documento compares them exactly with
// an already lowered extension.
constexpr std::array<std::string_view, 6> EXTENSOES_DOCUMENTO = {"pdf", "xlsx", "xls",
                                                                  "csv", "docx", "doc"};

// The path's native character type, which differs by platform, picks the overload; the other one
// goes unused there.
[[maybe_unused]] std::optional<std::string> como_utf8(std::string_view bytes) {
    if (!shell::is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

// Windows names are UTF-16: an unpaired surrogate is not valid Unicode.
[[maybe_unused]] std::optional<std::string> como_utf8(std::wstring_view texto) {
    const std::u16string utf16(texto.begin(), texto.end());
    if (!shell::is_valid_utf16(utf16)) return std::nullopt;
    return shell::utf16_to_utf8(utf16);
}

}  // namespace

std::string extensao_documento(const std::filesystem::path& caminho) {
    const auto nome = caminho.filename().native();
    const auto ponto = nome.rfind(std::filesystem::path::value_type('.'));
    // "a.b.PDF" yields "pdf" and ".pdf" yields nothing; "nota." passes this test but gives an
    // empty extension, which matches no document.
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
    if (const auto* mostrar = std::get_if<shell::download_event::ShowInFolder>(&evento)) {
        static_cast<void>(opener::reveal(mostrar->path));
        return true;
    }
    const auto* fim = std::get_if<shell::download_event::Finished>(&evento);
    // Events other than a successful finish with a known path need no action here.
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
