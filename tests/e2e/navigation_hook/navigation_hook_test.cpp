// The navigation hook with the real engine on WebKitGTK: every top-level load
// that the rules allow is put to it before the page changes, and its no keeps
// the page; a target the rules refuse reaches it once, after the guard refused
// the request. Local pages only: nothing leaves the machine.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "contexto.hpp"
#include "politica.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace {

constexpr const char* start_page = "korvena://localhost/index.html";
constexpr const char* said_no = "korvena://localhost/index.html?recusada=1";
constexpr const char* later = "korvena://localhost/index.html?depois=1";
constexpr const char* outside = "https://fora.example/pagina?x=1";

// Runs the main loop until `done` holds; false after a minute (a hang).
bool pump_until(const std::function<bool()>& done) {
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// The page's own address, as its script sees it (the script's JSON string, unquoted).
std::string page_location(shell::Window& window) {
    std::string location;
    bool answered = false;
    window.evaluate_script("location.href", [&](shell::Result<std::string> result) {
        location = result ? *result : "error: " + result.error().describe();
        answered = true;
    });
    EXPECT_TRUE(pump_until([&] { return answered; }));
    if (location.size() >= 2 && location.front() == '"' && location.back() == '"')
        return location.substr(1, location.size() - 2);
    return location;
}

long count(const std::vector<std::string>& heard, const std::string& url) {
    return std::ranges::count(heard, url);
}

TEST(NavigationHook, IsAskedAboutEveryTopLevelLoadAndItsNoKeepsThePage) {
    auto context = korvena::construir_contexto();
    ASSERT_TRUE(context.has_value()) << context.error().describe();
    context->config.identifier = "com.korvena.navigation-hook-test";

    std::vector<std::string> heard;
    shell::Builder builder;
    builder.setup([&](shell::App& app) -> shell::Result<> {
        auto window = shell::WindowBuilder(app, "principal", "index.html")
                          .on_navigation(
                              [&](const shell::Url& url) {
                                  heard.emplace_back(url.text());
                                  // Local pages only, whatever the opening page tries.
                                  return url.scheme() == "korvena" && url.text() != said_no;
                              },
                              korvena::regras_de_navegacao())
                          .build();
        if (!window) return std::unexpected(window.error());
        shell::Window& shown = **window;

        // The first load is put to the hook like every later one.
        EXPECT_TRUE(pump_until([&] { return count(heard, start_page) == 1; }));
        EXPECT_TRUE(pump_until([&] { return page_location(shown) == start_page; }));

        // Allowed by the rules, refused by the hook: the page stays.
        shown.evaluate_script("location.href = '" + std::string(said_no) + "'");
        EXPECT_TRUE(pump_until([&] { return count(heard, said_no) == 1; }));
        EXPECT_EQ(page_location(shown), start_page);

        // Refused by the rules: put to the hook once, and the page stays.
        shown.evaluate_script("location.href = '" + std::string(outside) + "'");
        EXPECT_TRUE(pump_until([&] { return count(heard, outside) == 1; }));

        // Allowed by both: the page moves on, and nothing before it did.
        shown.evaluate_script("location.href = '" + std::string(later) + "'");
        EXPECT_TRUE(pump_until([&] { return count(heard, later) == 1; }));
        EXPECT_TRUE(pump_until([&] { return page_location(shown) == later; }));
        EXPECT_EQ(count(heard, said_no), 1);
        EXPECT_EQ(count(heard, outside), 1);

        (void)shown.close();
        return {};
    });
    auto app = builder.build(*std::move(context));
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    auto status = (*app)->run();
    ASSERT_TRUE(status.has_value()) << status.error().describe();
    EXPECT_EQ(*status, 0);
}

}  // namespace
