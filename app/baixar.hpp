#pragma once
// What happens to files that pages download.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/window.hpp"

namespace korvena {

// The extension of the file's name as compared with the document list: the
// text after the last dot, ASCII capitals lowered. Empty when the name has no
// dot, when its only dot is the first character, or when the extension is
// not valid UTF-8.
[[nodiscard]] std::string extensao_documento(const std::filesystem::path& caminho);

// True for the extensions opened with their default application.
[[nodiscard]] bool e_documento(std::string_view extensao);

// The whole download hook, without the window it does not use: lets every
// download proceed; opens finished documents and reveals every other file,
// and reveals a file the user asks to see in its folder.
bool ao_baixar_evento(shell::DownloadEvent& evento);

// Download hook.
bool ao_baixar(shell::Window& janela, shell::DownloadEvent& evento);

}  // namespace korvena
