#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shell/context.hpp"

namespace korvena {

// The default window icon: each size of the application icon that loads,
// smallest first. Empty when none does; start-up goes on without an icon.
[[nodiscard]] std::vector<shell::Image> carregar_icone_janela();

#ifndef _WIN32
// The icon group's PNG images compiled into the program, smallest first.
[[nodiscard]] std::span<const std::span<const std::uint8_t>> icones_embutidos();

// Decodes PNG images into RGBA; an empty or unreadable one is skipped.
[[nodiscard]] std::vector<shell::Image> carregar_icone_janela(
    std::span<const std::span<const std::uint8_t>> imagens);

// One PNG image as RGBA rows; nothing when the bytes are not a readable image.
[[nodiscard]] std::optional<shell::Image> decodificar_imagem(std::span<const std::uint8_t> png);
#endif

}  // namespace korvena
