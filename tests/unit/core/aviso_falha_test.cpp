// The notice a user sees when the program cannot start.
#include <gtest/gtest.h>

#include "aviso_falha.hpp"
#include "configuracao.hpp"

namespace {

using Category = shell::Error::Category;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(AvisoFalha, AMissingEngineSaysWhatToInstallAndWhere) {
    // Recognised by its category: the description is the shell's, in English, and not shown.
    const std::string texto = korvena::texto_aviso_falha({Category::missing_engine, 0, "no WebView2 runtime is installed"});
    EXPECT_TRUE(contains(texto, "Microsoft Edge WebView2 Runtime")) << texto;
    EXPECT_TRUE(contains(texto, "Evergreen Bootstrapper")) << texto;
    EXPECT_TRUE(contains(texto, "https://developer.microsoft.com/microsoft-edge/webview2/")) << texto;
    EXPECT_FALSE(contains(texto, "no WebView2 runtime is installed")) << texto;
}

TEST(AvisoFalha, OtherErrorsShowTheirDescriptionUnderTheFailure) {
    struct Row {
        shell::Error erro;
        std::string esperado;
    };
    const std::string falha(korvena::AVISO_FALHA);
    const Row rows[] = {
        // The same words under another category are not the missing engine.
        {{Category::engine, 0, "no WebView2 runtime is installed"}, falha + "\n\nno WebView2 runtime is installed"},
        {{Category::platform, 5, "CreateWindowExW(window): Acesso negado (5)"},
         falha + "\n\nCreateWindowExW(window): Acesso negado (5)"},
        {{Category::platform, 0, "unable to create thread with 8MiB stack"},
         falha + "\n\nunable to create thread with 8MiB stack"},
        {{Category::engine, 0, ""}, falha},
    };
    for (const Row& row : rows) EXPECT_EQ(korvena::texto_aviso_falha(row.erro), row.esperado) << row.erro.describe();
}

}  // namespace
