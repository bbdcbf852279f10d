#include "icone_janela.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

#include "shell_gtk/glib.hpp"

namespace korvena {
namespace {

template <typename T>
using Ref = shell::glib::Object<T>;

// The IEND chunk, always last in a PNG file.
constexpr std::uint8_t fim_png[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

}  // namespace

std::optional<shell::Image> decodificar_imagem(std::span<const std::uint8_t> png) {
    // GdkPixbuf hands out whatever rows a cut-off file held; only a whole one is used.
    if (png.size() < std::size(fim_png) || !std::ranges::equal(png.last(std::size(fim_png)), fim_png))
        return std::nullopt;

    Ref<GdkPixbufLoader> carregador(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!carregador) return std::nullopt;
    // Closed even after a failed write: a loader dropped unclosed complains on stderr.
    const bool escrito = gdk_pixbuf_loader_write(carregador.get(), png.data(), png.size(), nullptr);
    const bool fechado = gdk_pixbuf_loader_close(carregador.get(), nullptr);
    if (!escrito || !fechado) return std::nullopt;

    // The loader keeps its own reference to the image.
    GdkPixbuf* lido = gdk_pixbuf_loader_get_pixbuf(carregador.get());
    if (lido == nullptr || gdk_pixbuf_get_colorspace(lido) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(lido) != 8)
        return std::nullopt;
    Ref<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(lido) ? GDK_PIXBUF(g_object_ref(lido))
                                                       : gdk_pixbuf_add_alpha(lido, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_n_channels(rgba.get()) != 4) return std::nullopt;

    const int largura = gdk_pixbuf_get_width(rgba.get());
    const int altura = gdk_pixbuf_get_height(rgba.get());
    const int passo = gdk_pixbuf_get_rowstride(rgba.get());
    if (largura <= 0 || altura <= 0) return std::nullopt;
    const std::size_t linha = static_cast<std::size_t>(largura) * 4;
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());

    shell::Image imagem;
    imagem.width = static_cast<std::uint32_t>(largura);
    imagem.height = static_cast<std::uint32_t>(altura);
    imagem.rgba.resize(linha * static_cast<std::size_t>(altura));
    // Rows are padded to the rowstride, and the last one may not be.
    for (int y = 0; y < altura; ++y)
        std::memcpy(imagem.rgba.data() + linha * static_cast<std::size_t>(y),
                    pixels + static_cast<std::ptrdiff_t>(passo) * y, linha);
    return imagem;
}

std::vector<shell::Image> carregar_icone_janela(std::span<const std::span<const std::uint8_t>> imagens) {
    std::vector<shell::Image> icone;
    for (auto png : imagens)
        if (auto imagem = decodificar_imagem(png)) icone.push_back(std::move(*imagem));
    return icone;
}

std::vector<shell::Image> carregar_icone_janela() { return carregar_icone_janela(icones_embutidos()); }

}  // namespace korvena
