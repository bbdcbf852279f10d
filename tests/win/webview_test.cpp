// The window's WebView2 side against a stand-in runtime registered the way the
// real one is found: each engine event reaches the program's hooks and each
// answer reaches the engine.
#include <gtest/gtest.h>

#include <windows.h>
#include <WebView2.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuracao.hpp"
#include "politica.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/notice_pages.hpp"
#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"
#include "standin_control.hpp"
#include "support.hpp"

namespace korvena {
const shell::AssetTable& tabela_de_ativos();
}

namespace {

constexpr HRESULT refused = static_cast<HRESULT>(0x80070005);  // E_ACCESSDENIED

// The stand-in's functions, from the library the shell loaded.
struct Standin {
    HMODULE module = nullptr;
    template <class F>
    F get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    void configure(HRESULT environment, HRESULT controller) const {
        get<StandinConfigure>("standin_configure")(environment, controller, 10);
    }
    StandinRecord record() const {
        StandinRecord out{};
        get<StandinRead>("standin_read")(&out);
        return out;
    }
};

struct Request {
    int status = 0;
    std::string headers;
    std::string body;
};

// The value of the header `name` among CR LF lines; empty where it is absent.
std::string header_value(const std::string& headers, std::string_view name) {
    const std::string prefix = std::string(name) + ": ";
    for (std::size_t at = 0; at < headers.size();) {
        std::size_t end = headers.find("\r\n", at);
        if (end == std::string::npos) end = headers.size();
        if (headers.compare(at, prefix.size(), prefix) == 0)
            return headers.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 2;
    }
    return {};
}

// The first nonce a content security policy names; empty where it names none.
std::string nonce_of(const std::string& policy) {
    const auto at = policy.find("'nonce-");
    if (at == std::string::npos) return {};
    return policy.substr(at + 7, policy.find('\'', at + 7) - at - 7);
}

struct Seen {
    std::vector<std::string> navigations;
    std::vector<std::string> new_windows;
    std::vector<shell::WindowFeatures> new_window_features;
    // For each new-window question, whether the engine's event was still running.
    std::vector<bool> new_window_inside_event;
    std::vector<bool> download_inside_event;
    std::vector<bool> navigation_inside_event;
    std::vector<shell::DownloadEvent> downloads;
};

class WebView2Window : public ::testing::Test {
protected:
    wintest::RuntimeRecords runtime_;
    Standin standin_;
    Seen seen_;
    // Answers the hooks give.
    shell::NewWindowAnswer new_window_answer_ = shell::NewWindowAnswer::allow;
    // A target the navigation hook says no to, though the rules allow it.
    std::string navigation_refused_;
    bool allow_download_ = true;
    std::filesystem::path download_to_;
    shell::RecoverySettings recovery_;

    void SetUp() override {
        ASSERT_TRUE(runtime_.set_standin());
        auto runtime = shell::win32::find_webview2_runtime();
        ASSERT_TRUE(runtime.has_value());
        // The same path the shell loads: one module, one record.
        standin_.module = LoadLibraryW(runtime->client_library.c_str());
        ASSERT_NE(standin_.module, nullptr) << runtime->client_library;
        standin_.configure(S_OK, S_OK);
    }
    void TearDown() override {
        if (standin_.module != nullptr) FreeLibrary(standin_.module);
    }

    shell::Result<int> run(const std::function<void(shell::App&, shell::Window&)>& scenario) {
        shell::Context context;
        context.config.identifier = "com.korvena.webview-test";
        context.config.local_scheme = "korvena";
        context.config.local_host = "localhost";
        context.config.interface_language = "pt-BR";
        // The window icon the program's resources would give.
        for (std::uint32_t size : {16u, 32u})
            context.default_window_icon.push_back(
                shell::Image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0xC0)});
        context.config.security.content_security_policy = std::string(korvena::POLITICA_CONTEUDO);
        context.assets = korvena::tabela_de_ativos();
        // Every command known and none granted, as the program's pages have it.
        context.authority = shell::Authority(shell::core_commands(), {});
        shell::Builder builder;
        builder.setup([&](shell::App& app) -> shell::Result<> {
            app.set_recovery_settings(recovery_);
            auto window =
                shell::WindowBuilder(app, "principal", "index.html")
                    .title("Janela WebView2")
                    .inner_size(640, 480)
                    .zoom_hotkeys_enabled(true)
                    .on_navigation(
                        [&](const shell::Url& url) {
                            seen_.navigations.emplace_back(url.text());
                            seen_.navigation_inside_event.push_back(
                                standin_.get<StandinRaising>("standin_raising")() != FALSE);
                            return korvena::regras_de_navegacao().allows(url) &&
                                   url.text() != navigation_refused_;
                        },
                        korvena::regras_de_navegacao())
                    .on_new_window([&](shell::Url url, shell::WindowFeatures features) {
                        seen_.new_windows.emplace_back(url.text());
                        seen_.new_window_features.push_back(features);
                        seen_.new_window_inside_event.push_back(
                            standin_.get<StandinRaisingNewWindow>("standin_raising_new_window")() != FALSE);
                        return new_window_answer_;
                    })
                    .on_download([&](shell::Window&, shell::DownloadEvent& event) {
                        seen_.downloads.push_back(event);
                        seen_.download_inside_event.push_back(standin_.get<StandinRaising>("standin_raising")() !=
                                                              FALSE);
                        if (auto* requested = std::get_if<shell::download_event::Requested>(&event);
                            requested != nullptr && !download_to_.empty())
                            requested->destination = download_to_;
                        return allow_download_;
                    })
                    .build();
            if (!window) return std::unexpected(window.error());
            scenario(app, **window);
            (void)(*window)->close();
            return {};
        });
        auto app = builder.build(std::move(context));
        if (!app) return std::unexpected(app.error());
        return (*app)->run();
    }

    // Runs this thread's messages, as the application's loop would, until `done` holds.
    static bool pump_until(const std::function<bool()>& done) {
        const ULONGLONG deadline = GetTickCount64() + 30000;
        MSG message;
        while (!done()) {
            if (GetTickCount64() > deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(message.wParam));
                    return false;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return true;
    }
    // Runs every task posted so far to the application's loop.
    static bool run_posted(shell::App& app) {
        bool reached = false;
        app.post([&reached] { reached = true; });
        return pump_until([&] { return reached; });
    }

    void run_ok(const std::function<void(shell::App&, shell::Window&)>& scenario) {
        auto status = run(scenario);
        ASSERT_TRUE(status.has_value()) << status.error().describe();
        EXPECT_EQ(*status, 0);
    }

    Request request(const std::wstring& uri,
                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) const {
        Request out;
        std::string headers(4096, '\0');
        std::string body(1 << 20, '\0');
        std::size_t length = 0;
        out.status = standin_.get<StandinRequest>("standin_request")(uri.c_str(), context, headers.data(),
                                                                    headers.size(), body.data(), body.size(), &length);
        out.headers = headers.c_str();
        out.body = body.substr(0, length);
        return out;
    }
    // The last document the shell answered a top-level load of the view with.
    Request document() const {
        Request out;
        std::string headers(4096, '\0');
        std::string body(1 << 20, '\0');
        std::size_t length = 0;
        out.status = standin_.get<StandinDocument>("standin_document")(headers.data(), headers.size(), body.data(),
                                                                      body.size(), &length);
        out.headers = headers.c_str();
        out.body = body.substr(0, length);
        return out;
    }
    // The page reloads itself; whether the shell answered its document.
    bool page_reload() const { return standin_.get<StandinPageReload>("standin_page_reload")() != FALSE; }
    // The user's Back (-1) or Forward (1); whether the shell answered the entry's document.
    bool history_go(int delta) const { return standin_.get<StandinHistoryGo>("standin_history_go")(delta) != FALSE; }

    // The last document the shell showed from a string, and how many it showed.
    std::pair<std::wstring, int> shown_string() const {
        std::wstring text(8192, L'\0');
        int count = standin_.get<StandinShownString>("standin_shown_string")(text.data(), text.size());
        return {text.c_str(), count};
    }
    // The shell's own panel (a notice or a question), shown now.
    static HWND panel() {
        HWND found = FindWindowW(L"shell-panel", nullptr);
        if (found == nullptr) {
            HWND window = FindWindowW(L"shell-window", L"Janela WebView2");
            found = window != nullptr ? FindWindowExW(window, nullptr, L"shell-panel", nullptr) : nullptr;
        }
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    }
    // Clicks the panel's button `id`, as the user does.
    static void click(HWND panel, int id) { SendMessageW(GetDlgItem(panel, id), BM_CLICK, 0, 0); }

    std::wstring message(const std::wstring& source, const std::wstring& text) const {
        wchar_t reply[4096] = {};
        standin_.get<StandinMessage>("standin_message")(source.c_str(), text.c_str(), reply, 4096);
        return reply;
    }
};

TEST_F(WebView2Window, TheControllerFillsTheWindowAndLoadsTheStartPage) {
    run_ok([&](shell::App&, shell::Window& window) {
        StandinRecord record = standin_.record();
        HWND hwnd = FindWindowW(L"shell-window", L"Janela WebView2");
        EXPECT_EQ(record.parent, hwnd);
        EXPECT_TRUE(record.visible);
        EXPECT_TRUE(record.zoom_control);
        RECT client{};
        GetClientRect(hwnd, &client);
        EXPECT_TRUE(EqualRect(&record.bounds, &client));
        EXPECT_STREQ(record.navigated, L"http://korvena.localhost/index.html");
        EXPECT_EQ(window.url(), "http://korvena.localhost/index.html");
        EXPECT_STREQ(record.filter, L"http://korvena.localhost/*");
        wchar_t script[4096] = {};
        standin_.get<StandinScript>("standin_script")(script, 4096);
        EXPECT_NE(std::wstring(script).find(L"window.chrome.webview"), std::wstring::npos);
        EXPECT_NE(std::wstring(script).find(L"__shell"), std::wstring::npos);

        // The engine's own menus and dialogs speak the program's language.
        wchar_t language[64] = {};
        standin_.get<StandinLanguage>("standin_language")(language, 64);
        EXPECT_STREQ(language, L"pt-BR --accept-lang=pt-BR");

        auto local = shell::win32::local_app_data_folder();
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(std::filesystem::path(record.user_data_folder), *local / L"com.korvena.webview-test");

        // The view follows the window's size.
        ASSERT_TRUE(window.set_inner_size({700, 500}).has_value());
        EXPECT_EQ(standin_.record().bounds.right, 700);
        EXPECT_EQ(standin_.record().bounds.bottom, 500);
   
#ifdef NDEBUG
        EXPECT_FALSE(record.dev_tools) << "a release build keeps the developer tools";
#endif
    });
    EXPECT_TRUE(standin_.record().closed);
}

// Keys typed into the window reach the page: the focus moves into the view
// whenever the window gets it; and a minimised window's view is hidden.
TEST_F(WebView2Window, TheViewTakesTheWindowsFocusAndHidesWhileMinimised) {
    run_ok([&](shell::App&, shell::Window& window) {
        HWND hwnd = FindWindowW(L"shell-window", L"Janela WebView2");
        ASSERT_NE(hwnd, nullptr);
        SetFocus(nullptr);
        const int before = standin_.record().focus_moves;
        SetFocus(hwnd);
        EXPECT_EQ(standin_.record().focus_moves, before + 1);

        // Minimised, the engine is asked to trim its memory; restored, to work as before.
        auto memory = standin_.get<StandinMemoryTarget>("standin_memory_target");
        EXPECT_EQ(memory(), COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
        ASSERT_TRUE(window.minimize().has_value());
        EXPECT_FALSE(standin_.record().visible);
        EXPECT_EQ(memory(), COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
        ASSERT_TRUE(window.unminimize().has_value());
        EXPECT_TRUE(standin_.record().visible);
        EXPECT_EQ(memory(), COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
        RECT client{};
        GetClientRect(hwnd, &client);
        const RECT bounds = standin_.record().bounds;
        EXPECT_TRUE(EqualRect(&bounds, &client));
    });
}

// A crashed or killed engine process never leaves a dead window: the page's
// renderer is replaced by a reload, the browser by a new view on the opening
// page; both from a task. A page that fails on every load runs out of its
// budget and the window says so, with a way to load it again.
TEST_F(WebView2Window, AFailedEngineProcessIsRecoveredFromATask) {
    recovery_.recoveries = 3;
    run_ok([&](shell::App& app, shell::Window& window) {
        auto fail = standin_.get<StandinProcessFailed>("standin_process_failed");
        HWND hwnd = FindWindowW(L"shell-window", L"Janela WebView2");
        ASSERT_NE(hwnd, nullptr);

        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        EXPECT_EQ(standin_.record().reloads, 0) << "reloaded inside the engine's event";
        ASSERT_TRUE(pump_until([&] { return standin_.record().reloads == 1; }));
        for (int i = 0; i < 2; ++i) fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().reloads, 3);
        EXPECT_EQ(shown_string().second, 0);

        // Past the budget: the failure notice in place of a dead page.
        // The reloads' own loads, each the asset table's page.
        ASSERT_TRUE(pump_until([&] { return standin_.record().documents_answered == 3; }));
        const int entries = standin_.record().history_length;
        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().reloads, 4) << "the notice comes with the view's reload";
        // Until that reload's load, the notice is for its top-level document
        // alone: the address as a subresource, or another address, is the
        // asset table's as ever.
        ASSERT_EQ(standin_.record().documents_requested, 3) << "the reload's load ran before the checks";
        for (const Request& other :
             {request(L"http://korvena.localhost/index.html", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE),
              request(L"http://korvena.localhost/index.html?outra=1")}) {
            EXPECT_EQ(other.status, 200);
            EXPECT_NE(other.body.find("abertura.js"), std::string::npos);
        }
        ASSERT_TRUE(pump_until([&] { return standin_.record().documents_answered == 4; }));
        Request notice = document();
        EXPECT_NE(notice.body.find("This page stopped working"), std::string::npos);
        EXPECT_EQ(standin_.record().history_length, entries) << "the notice added a history entry";
        EXPECT_STREQ(standin_.record().navigated, L"http://korvena.localhost/index.html");
        EXPECT_EQ(shown_string().second, 0);
        // Its button reloads the page, which the asset table answers again.
        EXPECT_TRUE(page_reload());
        EXPECT_NE(document().body.find("abertura.js"), std::string::npos);
        EXPECT_EQ(standin_.record().history_length, entries);

        const int made = standin_.record().controllers_made;
        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
        EXPECT_EQ(standin_.record().controllers_made, made) << "rebuilt inside the engine's event";
        ASSERT_TRUE(pump_until([&] { return standin_.record().controllers_made == made + 1; }));
        StandinRecord record = standin_.record();
        EXPECT_EQ(record.parent, hwnd);
        EXPECT_FALSE(record.closed);
        EXPECT_TRUE(record.visible);
        EXPECT_STREQ(record.navigated, L"http://korvena.localhost/index.html");
        EXPECT_EQ(window.url(), "http://korvena.localhost/index.html");
    });
    EXPECT_TRUE(standin_.record().closed);
}

// The budget counts within a stretch of time, not per run: with the stretch
// passed (none here), every loss is recovered again.
TEST_F(WebView2Window, TheRecoveryBudgetRefills) {
    recovery_.recoveries = 1;
    recovery_.recovery_stretch = std::chrono::milliseconds(0);
    run_ok([&](shell::App& app, shell::Window&) {
        auto fail = standin_.get<StandinProcessFailed>("standin_process_failed");
        for (int i = 1; i <= 5; ++i) {
            fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            ASSERT_TRUE(run_posted(app));
            EXPECT_EQ(standin_.record().reloads, i);
        }
        const int made = standin_.record().controllers_made;
        for (int i = 1; i <= 3; ++i) {
            fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            ASSERT_TRUE(pump_until([&] { return standin_.record().controllers_made == made + i; }));
        }
        EXPECT_EQ(shown_string().second, 0);
        EXPECT_EQ(panel(), nullptr);
    });
}

// A lost browser process past the budget, or a new view that cannot be made,
// leaves the window with the failure notice, whose button tries again.
TEST_F(WebView2Window, ABrowserThatCannotBeBroughtBackLeavesTheFailureNotice) {
    recovery_.recoveries = 1;
    run_ok([&](shell::App& app, shell::Window&) {
        auto fail = standin_.get<StandinProcessFailed>("standin_process_failed");
        const int made = standin_.record().controllers_made;
        // The new view cannot be made.
        standin_.configure(S_OK, refused);
        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
        ASSERT_TRUE(pump_until([&] { return panel() != nullptr; }));
        HWND notice = panel();
        wchar_t caption[64] = {};
        GetWindowTextW(GetDlgItem(notice, 3), caption, 64);
        EXPECT_STREQ(caption, L"Load again");

        standin_.configure(S_OK, S_OK);
        click(notice, 3);
        ASSERT_TRUE(pump_until([&] { return standin_.record().controllers_made == made + 1 && panel() == nullptr; }));
        EXPECT_TRUE(standin_.record().visible);

        // Past the budget (one, spent above): no new view, the notice at once.
        const int now = standin_.record().controllers_made;
        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
        ASSERT_TRUE(pump_until([&] { return panel() != nullptr; }));
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().controllers_made, now);
    });
}

// A page that does not respond is not reloaded at the engine's report, which
// repeats while the page is busy: after the stretch the user is asked; "wait"
// asks again after another stretch; a page that responds takes the question away.
TEST_F(WebView2Window, AnUnresponsivePageIsWaitedForAndTheUserDecides) {
    recovery_.unresponsive_question_after = std::chrono::milliseconds(50);
    run_ok([&](shell::App& app, shell::Window&) {
        auto fail = standin_.get<StandinProcessFailed>("standin_process_failed");
        auto answer = standin_.get<StandinAnswerScripts>("standin_answer_scripts");
        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(panel(), nullptr) << "asked at the first report";
        ASSERT_TRUE(pump_until([&] { return panel() != nullptr; }));
        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);  // the engine's repeated report
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().reloads, 0);
        // The page responds again.
        EXPECT_GE(answer(), 1);
        ASSERT_TRUE(pump_until([&] { return panel() == nullptr; }));

        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        ASSERT_TRUE(pump_until([&] { return panel() != nullptr; }));
        click(panel(), 1);  // wait
        EXPECT_EQ(panel(), nullptr);
        ASSERT_TRUE(pump_until([&] { return panel() != nullptr; })) << "asked again after another stretch";
        EXPECT_EQ(standin_.record().reloads, 0);
        click(panel(), 2);  // reload
        EXPECT_EQ(panel(), nullptr);
        EXPECT_EQ(standin_.record().reloads, 1);
    });
}

// A top-level load of a trusted address that gets no answer is answered with
// the program's notice under that address: the view reloads it, which keeps
// the history as it is, and the shell answers that one document itself,
// never kept, under a policy that lets only the notice's own style and script
// run, with a fresh nonce each time. The notice names no address. Answers,
// cancelled loads, untrusted and local addresses keep the engine's page.
TEST_F(WebView2Window, ALoadWithoutAnAnswerGetsTheNoticeUnderItsOwnAddress) {
    struct Row {
        const wchar_t* source;
        BOOL success;
        COREWEBVIEW2_WEB_ERROR_STATUS status;
        bool notice;
    };
    const Row rows[] = {
        {L"https://app.korvena.tech/painel", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, true},
        {L"https://www.korvena.tech/obras", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, true},
        {L"https://www.korvena.tech/obras", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, true},
        {L"https://www.korvena.tech/obras", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, true},
        {L"https://www.korvena.tech/busca?q=a*b#lista", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, true},
        {L"https://www.korvena.tech/obras", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, false},
        {L"https://www.korvena.tech/obras", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, false},
        {L"https://www.korvena.tech/obras", TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, false},
        {L"https://exemplo.invalido/", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, false},
        {L"http://korvena.localhost/index.html", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, false},
    };
    run_ok([&](shell::App& app, shell::Window&) {
        auto completed = standin_.get<StandinNavigationCompleted>("standin_navigation_completed");
        std::string last_nonce;
        for (const Row& row : rows) {
            const std::string source = shell::win32::to_utf8(row.source);
            SCOPED_TRACE(source + " " + std::to_string(row.status));
            const StandinRecord before = standin_.record();
            seen_.navigations.clear();
            // The engine's page for the address, in an entry of its own.
            ASSERT_TRUE(completed(row.source, row.success, row.status));
            const StandinRecord failed = standin_.record();
            EXPECT_EQ(failed.reloads, before.reloads) << "reloaded inside the engine's event";
            ASSERT_TRUE(run_posted(app));
            if (!row.notice) {
                ASSERT_TRUE(run_posted(app));
                EXPECT_EQ(standin_.record().reloads, before.reloads);
                EXPECT_EQ(standin_.record().documents_requested, before.documents_requested);
                EXPECT_EQ(standin_.record().filters, 1);
                continue;
            }
            ASSERT_TRUE(pump_until(
                [&] { return standin_.record().documents_answered == before.documents_answered + 1; }));
            const StandinRecord shown = standin_.record();
            EXPECT_EQ(shown.reloads, before.reloads + 1);
            EXPECT_EQ(shown.history_length, failed.history_length) << "the notice added a history entry";
            EXPECT_EQ(shown.history_index, failed.history_index);
            EXPECT_STREQ(shown.navigated, row.source);
            EXPECT_EQ(shown.filters, 1) << "the notice's filter outlived its document";
            EXPECT_EQ(seen_.navigations, std::vector<std::string>{source}) << "the reload passed the rules by";
            EXPECT_EQ(shown_string().second, 0);

            const Request notice = document();
            EXPECT_EQ(notice.status, 200);
            EXPECT_EQ(header_value(notice.headers, "Content-Type"), "text/html; charset=utf-8");
            EXPECT_EQ(header_value(notice.headers, "Cache-Control"), "no-store");
            const std::string policy = header_value(notice.headers, "Content-Security-Policy");
            const std::string nonce = nonce_of(policy);
            ASSERT_FALSE(nonce.empty()) << notice.headers;
            EXPECT_EQ(policy, shell::notice_content_security_policy(nonce));
            EXPECT_NE(nonce, last_nonce);
            last_nonce = nonce;
            EXPECT_NE(notice.body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
            EXPECT_NE(notice.body.find("No connection to the server"), std::string::npos);
            EXPECT_EQ(notice.body.find(source.substr(0, source.find('#'))), std::string::npos)
                << "the notice names its address";
        }
    });
}

// The notice's retry is its page's own reload: the address goes through the
// window's rules again and to its server, never to the notice, and another
// failure brings the notice back in the same entry. Back and Forward load
// from the servers too, and no web message makes the window load anything.
// A reload meant to bring the notice that fails before the shell could
// answer it leaves the engine's page, rather than reloading without end; a
// failure the view has already moved on from brings no notice.
TEST_F(WebView2Window, TheNoticesRetryLoadsItsAddressAgainThroughTheRules) {
    const std::wstring address = L"https://www.korvena.tech/obras?aba=2#resumo";
    const std::string address_text = shell::win32::to_utf8(address);
    run_ok([&](shell::App& app, shell::Window&) {
        auto completed = standin_.get<StandinNavigationCompleted>("standin_navigation_completed");
        auto answered = [&](int count) {
            return pump_until([&] { return standin_.record().documents_answered == count; }) &&
                   document().body.find("No connection to the server") != std::string::npos;
        };
        ASSERT_TRUE(completed(address.c_str(), FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED));
        ASSERT_TRUE(run_posted(app));
        ASSERT_TRUE(answered(1));
        const StandinRecord first = standin_.record();
        EXPECT_EQ(first.history_length, 2);

        // A message from the notice's address, the old retry's included, loads nothing.
        for (const wchar_t* text : {L"shell-notice-retry", LR"({"id":1,"cmd":"recarregar"})"}) {
            message(address, text);
            ASSERT_TRUE(run_posted(app));
            EXPECT_EQ(standin_.record().reloads, first.reloads);
            EXPECT_EQ(standin_.record().documents_requested, first.documents_requested);
            EXPECT_STREQ(standin_.record().navigated, address.c_str());
        }

        // The retry: the rules judge the address and the server is asked; still no answer.
        seen_.navigations.clear();
        EXPECT_FALSE(page_reload()) << "the retry got the notice instead of the server";
        EXPECT_EQ(seen_.navigations, std::vector<std::string>{address_text});
        EXPECT_EQ(standin_.record().documents_requested, first.documents_requested + 1);
        ASSERT_TRUE(completed(address.c_str(), FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT));
        ASSERT_TRUE(run_posted(app));
        ASSERT_TRUE(answered(2));
        EXPECT_EQ(standin_.record().history_length, first.history_length);
        EXPECT_EQ(standin_.record().history_index, first.history_index);

        // Back to the opening page, from the asset table; Forward to the address, from its server.
        EXPECT_TRUE(history_go(-1));
        EXPECT_NE(document().body.find("abertura.js"), std::string::npos);
        seen_.navigations.clear();
        EXPECT_FALSE(history_go(1)) << "Forward got the notice instead of the server";
        EXPECT_EQ(seen_.navigations, std::vector<std::string>{address_text});
        // The server answers: its page, and nothing more of the shell's.
        ASSERT_TRUE(completed(address.c_str(), TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN));
        ASSERT_TRUE(run_posted(app));
        const StandinRecord answered_page = standin_.record();
        EXPECT_EQ(answered_page.reloads, first.reloads + 1);
        EXPECT_EQ(answered_page.history_length, first.history_length);

        // Another failure; the reload meant for the notice fails before its
        // request reached the shell: the engine's page stays.
        ASSERT_TRUE(completed(address.c_str(), FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET));
        ASSERT_TRUE(run_posted(app));
        ASSERT_EQ(standin_.record().reloads, answered_page.reloads + 1);
        ASSERT_EQ(standin_.record().documents_requested, answered_page.documents_requested)
            << "the reload's load ran before its failure could be given";
        ASSERT_TRUE(completed(address.c_str(), FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET));
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().reloads, answered_page.reloads + 1) << "reloaded again after the reload failed";
        EXPECT_EQ(standin_.record().filters, 1);
        // The reload's own load, when it comes, goes to the server.
        ASSERT_TRUE(pump_until(
            [&] { return standin_.record().documents_requested == answered_page.documents_requested + 1; }));
        EXPECT_EQ(standin_.record().documents_answered, answered_page.documents_answered);

        // A failure the view has moved on from by the time its task runs.
        const int reloads = standin_.record().reloads;
        ASSERT_TRUE(completed(L"https://app.korvena.tech/painel", FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT));
        standin_.get<StandinContentLoading>("standin_content_loading")(L"https://app.korvena.tech/");
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().reloads, reloads);
        EXPECT_EQ(standin_.record().filters, 1);
    });
}

// Each top-level navigation and redirect is put to the hook before it
// leaves. The hook answers for a target the rules allow while the engine
// waits, and its no cancels it; a target the rules refuse is cancelled at
// once and put to the hook after the engine's event, to be handed on.
TEST_F(WebView2Window, EveryNavigationIsPutToTheHookAndRefusalsAfterTheEvent) {
    struct Row {
        const wchar_t* uri;
        BOOL redirected;
        const char* hook_hears;  // nullptr: the hook is not asked
        BOOL cancel;
        bool inside_event;  // the hook is asked while the engine waits
    };
    const Row rows[] = {
        {L"http://korvena.localhost/index.html", FALSE, "http://korvena.localhost/index.html", FALSE, true},
        {L"https://app.korvena.tech/painel", FALSE, "https://app.korvena.tech/painel", FALSE, true},
        {L"https://exemplo.invalido/", FALSE, "https://exemplo.invalido/", TRUE, false},
        {L"https://accounts.google.com/o/oauth2", TRUE, "https://accounts.google.com/o/oauth2", FALSE, true},
        {L"https://exemplo.invalido/desvio", TRUE, "https://exemplo.invalido/desvio", TRUE, false},
        {L"mailto:obras@korvena.tech", FALSE, "mailto:obras@korvena.tech", TRUE, false},
        // No scheme of the shell's own here: its local pages are on http.
        {L"korvena://localhost/index.html", FALSE, "korvena://localhost/index.html", TRUE, false},
        // The rules allow it; the hook's no cancels it.
        {L"https://www.korvena.tech/recusada", FALSE, "https://www.korvena.tech/recusada", TRUE, true},
        {L"https://www.korvena.tech/recusada", TRUE, "https://www.korvena.tech/recusada", TRUE, true},
        {L"not a url", FALSE, nullptr, FALSE, false},
    };
    navigation_refused_ = "https://www.korvena.tech/recusada";
    run_ok([&](shell::App& app, shell::Window&) {
        auto navigate = standin_.get<StandinNavigate>("standin_navigate");
        for (const Row& row : rows) {
            SCOPED_TRACE(shell::win32::to_utf8(row.uri));
            seen_.navigations.clear();
            seen_.navigation_inside_event.clear();
            EXPECT_EQ(navigate(row.uri, row.redirected), row.cancel);
            EXPECT_EQ(seen_.navigations.size(), row.hook_hears != nullptr && row.inside_event ? 1u : 0u);
            ASSERT_TRUE(run_posted(app));
            if (row.hook_hears == nullptr) {
                EXPECT_TRUE(seen_.navigations.empty());
            } else {
                EXPECT_EQ(seen_.navigations, std::vector<std::string>{row.hook_hears});
                EXPECT_EQ(seen_.navigation_inside_event, std::vector<bool>{row.inside_event});
            }
        }
    });
}

TEST_F(WebView2Window, NewWindowRequestsAreHandledWithNoWindowOnlyWhenDenied) {
    run_ok([&](shell::App&, shell::Window&) {
        auto request = standin_.get<StandinNewWindow>("standin_new_window");
        new_window_answer_ = shell::NewWindowAnswer::allow;
        EXPECT_FALSE(request(L"https://accounts.google.com/signin"));
        EXPECT_TRUE(standin_.get<StandinPopupHosted>("standin_popup_hosted")());
        // From the popup now: its requests go to the same hook.
        new_window_answer_ = shell::NewWindowAnswer::deny;
        EXPECT_TRUE(request(L"https://exemplo.invalido/popup"));
        EXPECT_TRUE(request(L""));
        EXPECT_EQ(seen_.new_windows, (std::vector<std::string>{"https://accounts.google.com/signin",
                                                               "https://exemplo.invalido/popup", "about:blank"}));
        // Asked from the window's queue while the engine held the request open.
        EXPECT_EQ(seen_.new_window_inside_event, (std::vector<bool>{false, false, false}));
    });
}

// A popup is a view of the shell's own, in a window the shell's window owns,
// under that window's rules and hook: each top-level target is put to the
// hook, a refused one is cancelled and handed to it once, and a popup that
// has shown nothing when its navigation is cancelled closes.
TEST_F(WebView2Window, PopupsKeepToTheWindowsRules) {
    enum class Step { navigate, redirect, show, close };
    struct Action {
        Step step;
        const wchar_t* uri = L"";
        BOOL cancel = FALSE;
    };
    struct Row {
        const char* name;
        const wchar_t* opened;
        std::vector<Action> actions;
        std::vector<std::string> hook_hears;
        bool closes;
    };
    const std::vector<Row> rows = {
        {"an empty popup sent outside", L"",
         {{Step::navigate, L"https://fora.example/vazia?x=1#y", TRUE}},
         {"https://fora.example/vazia?x=1#y"}, true},
        {"a trusted popup redirected outside", L"https://accounts.google.com/sair",
         {{Step::navigate, L"https://accounts.google.com/sair"},
          {Step::redirect, L"https://fora.example/destino?de=google", TRUE}},
         {"https://accounts.google.com/sair", "https://fora.example/destino?de=google"}, true},
        {"a link clicked in a popup", L"https://accounts.google.com/links",
         {{Step::navigate, L"https://accounts.google.com/links"},
          {Step::show, L"https://accounts.google.com/links"},
          {Step::navigate, L"https://noticias.example/do-popup?id=9", TRUE}},
         {"https://accounts.google.com/links", "https://noticias.example/do-popup?id=9"}, false},
        {"a sign-in back to the platform", L"https://accounts.google.com/entrar",
         {{Step::navigate, L"https://accounts.google.com/entrar"},
          {Step::redirect, L"https://www.korvena.tech/retorno?codigo=7"},
          {Step::show, L"https://www.korvena.tech/retorno?codigo=7"},
          {Step::close}},
         {"https://accounts.google.com/entrar", "https://www.korvena.tech/retorno?codigo=7"}, true},
        {"a first page the hook says no to", L"https://www.korvena.tech/recusada",
         {{Step::navigate, L"https://www.korvena.tech/recusada", TRUE}},
         {"https://www.korvena.tech/recusada"}, true},
    };
    navigation_refused_ = "https://www.korvena.tech/recusada";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen_ = {};
        run_ok([&](shell::App& app, shell::Window&) {
            HWND main = standin_.record().parent;
            ASSERT_FALSE(standin_.get<StandinNewWindow>("standin_new_window")(row.opened));
            ASSERT_TRUE(standin_.get<StandinPopupHosted>("standin_popup_hosted")());
            const StandinRecord opened = standin_.record();
            HWND popup = opened.parent;
            ASSERT_NE(popup, main);
            EXPECT_EQ(GetWindow(popup, GW_OWNER), main);
            RECT client{};
            GetClientRect(popup, &client);
            EXPECT_TRUE(EqualRect(&opened.bounds, &client));

            auto navigate = standin_.get<StandinNavigate>("standin_navigate");
            for (const Action& action : row.actions) {
                switch (action.step) {
                    case Step::navigate:
                    case Step::redirect:
                        EXPECT_EQ(navigate(action.uri, action.step == Step::redirect ? TRUE : FALSE), action.cancel)
                            << shell::win32::to_utf8(action.uri);
                        break;
                    case Step::show:
                        EXPECT_TRUE(standin_.get<StandinContentLoading>("standin_content_loading")(action.uri));
                        break;
                    case Step::close:
                        EXPECT_TRUE(standin_.get<StandinCloseRequested>("standin_close_requested")());
                        break;
                }
            }
            ASSERT_TRUE(run_posted(app));
            EXPECT_EQ(seen_.navigations, row.hook_hears);
            if (row.closes) {
                EXPECT_TRUE(pump_until([&] { return !IsWindow(popup); }));
                EXPECT_TRUE(standin_.record().closed);
            } else {
                pump_until([] { return true; });
                EXPECT_TRUE(IsWindow(popup));
                EXPECT_FALSE(standin_.record().closed);
            }
            EXPECT_TRUE(IsWindow(main));
        });
    }
}

// A newer engine installed while the program runs is taken up only at a
// quiet moment: never while the window is shown or a download is under way;
// once the window is minimised and the download has ended, the view is made
// again, on the page it showed.
TEST_F(WebView2Window, ANewerEngineIsTakenUpOnlyWhenNothingIsInProgress) {
    run_ok([&](shell::App& app, shell::Window& window) {
        HWND hwnd = standin_.record().parent;
        standin_.get<StandinContentLoading>("standin_content_loading")(L"https://www.korvena.tech/painel");
        const int made = standin_.record().controllers_made;
        ASSERT_TRUE(standin_.get<StandinNewBrowserVersion>("standin_new_browser_version")());
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().controllers_made, made) << "replaced under the user's eyes";

        wchar_t path[MAX_PATH] = L"C:\\users\\u\\Downloads\\nota.pdf";
        EXPECT_FALSE(standin_.get<StandinDownload>("standin_download")(L"https://app.korvena.com.br/nota.pdf", path,
                                                                      MAX_PATH));
        ASSERT_TRUE(window.minimize().has_value());
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().controllers_made, made) << "replaced with a download under way";

        standin_.get<StandinFinishDownload>("standin_finish_download")(TRUE);
        ASSERT_TRUE(pump_until([&] { return standin_.record().controllers_made == made + 1; }));
        StandinRecord record = standin_.record();
        EXPECT_EQ(record.parent, hwnd);
        EXPECT_STREQ(record.navigated, L"https://www.korvena.tech/painel");
        ASSERT_TRUE(window.unminimize().has_value());
        EXPECT_TRUE(standin_.record().visible);
        // Taken up once: a second minimise replaces nothing.
        ASSERT_TRUE(window.minimize().has_value());
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().controllers_made, made + 1);
    });
}

// A link to another program's scheme in a frame raises no NavigationStarting:
// where the runtime tells of the launch, the rules judge it as they judge a
// top-level navigation, so it goes to the hook, after the engine's event, and
// the engine shows no prompt of its own.
TEST_F(WebView2Window, OtherProgramsSchemesFromFramesKeepToTheRules) {
    run_ok([&](shell::App& app, shell::Window&) {
        auto external = standin_.get<StandinExternalScheme>("standin_external_scheme");
        const std::vector<std::string> targets = {"tel:+5511999990000", "ms-settings:privacy-webcam"};
        for (const std::string& target : targets)
            EXPECT_TRUE(external(shell::win32::to_wide(target).c_str())) << target << " was left to the engine";
        EXPECT_TRUE(seen_.navigations.empty()) << "handed out inside the engine's event";
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(seen_.navigations, targets);
        EXPECT_EQ(seen_.navigation_inside_event, (std::vector<bool>{false, false}));
    });
}

// A sign-in popup is set up as the window is: the same engine settings and
// rooms before the engine has its view, a title and an icon, its downloads
// put to the window's hook, its failures recovered, its view hidden while
// minimised.
TEST_F(WebView2Window, PopupsAreSetUpAsTheWindowIs) {
    run_ok([&](shell::App& app, shell::Window&) {
        const StandinRecord main = standin_.record();
        ASSERT_FALSE(standin_.get<StandinNewWindow>("standin_new_window")(L"https://accounts.google.com/entrar"));
        ASSERT_TRUE(standin_.get<StandinPopupHosted>("standin_popup_hosted")());
        const StandinRecord popup = standin_.record();
        HWND hwnd = popup.parent;
        ASSERT_NE(hwnd, main.parent);
        EXPECT_TRUE(popup.visible);
        EXPECT_EQ(popup.zoom_control, main.zoom_control);
#ifdef NDEBUG
        EXPECT_FALSE(popup.dev_tools) << "a release build's popup opens developer tools";
#endif
        EXPECT_STREQ(popup.filter, main.filter);
        EXPECT_EQ(popup.script_count, main.script_count);
        EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0) << "no icon";
        EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0) << "no icon";

        // Named from the start, then after its page.
        wchar_t title[128] = {};
        GetWindowTextW(hwnd, title, 128);
        EXPECT_STREQ(title, L"Janela WebView2");
        ASSERT_TRUE(standin_.get<StandinTitleChanged>("standin_title_changed")(L"Fazer login – Contas"));
        GetWindowTextW(hwnd, title, 128);
        EXPECT_STREQ(title, L"Fazer login – Contas");
        ASSERT_TRUE(standin_.get<StandinTitleChanged>("standin_title_changed")(L""));
        GetWindowTextW(hwnd, title, 128);
        EXPECT_STREQ(title, L"Janela WebView2");

        // A file downloaded from the popup reaches the window's hook, and its end too.
        wchar_t path[MAX_PATH] = L"C:\\users\\u\\Downloads\\extrato.pdf";
        EXPECT_FALSE(standin_.get<StandinDownload>("standin_download")(L"https://accounts.google.com/extrato.pdf",
                                                                      path, MAX_PATH));
        standin_.get<StandinFinishDownload>("standin_finish_download")(TRUE);
        ASSERT_TRUE(pump_until([&] { return seen_.downloads.size() == 2; }));
        EXPECT_TRUE(std::get<shell::download_event::Finished>(seen_.downloads[1]).success);

        // A renderer lost in the popup reloads the popup's page, not the window's.
        standin_.get<StandinProcessFailed>("standin_process_failed")(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        ASSERT_TRUE(pump_until([&] { return standin_.record().reloads == 1; }));
        const int made = standin_.record().controllers_made;
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(standin_.record().controllers_made, made);
        EXPECT_EQ(standin_.record().parent, hwnd);

        ShowWindow(hwnd, SW_MINIMIZE);
        EXPECT_FALSE(standin_.record().visible);
        EXPECT_EQ(standin_.get<StandinMemoryTarget>("standin_memory_target")(), COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
        ShowWindow(hwnd, SW_RESTORE);
        EXPECT_TRUE(standin_.record().visible);
    });
}

// A popup takes the size and place its page asked for, at the opener's
// scale, never smaller than the engine allows nor outside the work area.
TEST_F(WebView2Window, PopupsTakeTheSizeAndPlaceThePageAskedFor) {
    struct Row {
        const char* name;
        StandinFeatures asked;
        LONG client_width, client_height;  // 0: as large as the work area allows
        std::optional<POINT> at;           // the window's top left, when asked for
        bool at_least = false;             // the system may widen a window below its own minimum
    };
    const Row rows[] = {
        {"nothing asked", {FALSE, FALSE, 0, 0, 0, 0}, 800, 600, std::nullopt},
        {"a sign-in popup", {TRUE, TRUE, 40, 30, 500, 650}, 500, 650, POINT{40, 30}},
        {"smaller than the engine allows", {FALSE, TRUE, 0, 0, 50, 20}, 100, 100, std::nullopt, true},
        {"larger than the screen", {TRUE, TRUE, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, 0, std::nullopt},
        {"far off the screen", {TRUE, TRUE, 0x7FFFFFFFu, 0xFFFFFFFFu, 400, 300}, 400, 300, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen_ = {};
        run_ok([&](shell::App&, shell::Window&) {
            HWND main = standin_.record().parent;
            ASSERT_FALSE(standin_.get<StandinNewWindowWith>("standin_new_window_with")(
                L"https://accounts.google.com/entrar", &row.asked));
            ASSERT_TRUE(standin_.get<StandinPopupHosted>("standin_popup_hosted")());
            ASSERT_EQ(seen_.new_window_features.size(), 1u);
            const shell::WindowFeatures& heard = seen_.new_window_features.front();
            EXPECT_EQ(heard.width.has_value(), row.asked.has_size != FALSE);
            EXPECT_EQ(heard.x.has_value(), row.asked.has_position != FALSE);
            if (row.asked.has_size) {
                EXPECT_EQ(*heard.width, row.asked.width);
            }

            HWND popup = standin_.record().parent;
            ASSERT_NE(popup, main);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor));
            RECT frame{};
            RECT client{};
            GetWindowRect(popup, &frame);
            GetClientRect(popup, &client);
            if (row.at_least) {
                EXPECT_GE(client.right, row.client_width);
                EXPECT_GE(client.bottom, row.client_height);
            } else if (row.client_width != 0) {
                EXPECT_EQ(client.right, row.client_width);
                EXPECT_EQ(client.bottom, row.client_height);
            }
            if (row.at) {
                EXPECT_EQ(frame.left, row.at->x);
                EXPECT_EQ(frame.top, row.at->y);
            }
            if (row.asked.has_position) {
                EXPECT_GE(frame.left, monitor.rcWork.left);
                EXPECT_GE(frame.top, monitor.rcWork.top);
                EXPECT_LE(frame.right, monitor.rcWork.right);
                EXPECT_LE(frame.bottom, monitor.rcWork.bottom);
            }
            EXPECT_LE(frame.right - frame.left, monitor.rcWork.right - monitor.rcWork.left);
            EXPECT_LE(frame.bottom - frame.top, monitor.rcWork.bottom - monitor.rcWork.top);
        });
    }
}

TEST_F(WebView2Window, LocalPagesComeFromTheAssetTableWithTheCompletedPolicy) {
    run_ok([&](shell::App&, shell::Window&) {
        Request page = request(L"http://korvena.localhost/index.html?x=1");
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.headers.find("Content-Type: text/html"), std::string::npos) << page.headers;
        auto at = page.headers.find("Content-Security-Policy: ");
        ASSERT_NE(at, std::string::npos) << page.headers;
        std::string policy = page.headers.substr(at + 25);
        policy = policy.substr(0, policy.find("\r\n"));
        auto nonce_at = policy.find("'nonce-");
        ASSERT_NE(nonce_at, std::string::npos) << policy;
        std::string nonce = policy.substr(nonce_at + 7, policy.find('\'', nonce_at + 7) - nonce_at - 7);
        // The page is the table's, with this response's nonce in place of its placeholders.
        std::string expected = *korvena::tabela_de_ativos().lookup("/index.html");
        for (std::string_view placeholder : {shell::script_nonce_placeholder, shell::style_nonce_placeholder})
            for (auto p = expected.find(placeholder); p != std::string::npos; p = expected.find(placeholder))
                expected.replace(p, placeholder.size(), nonce);
        EXPECT_EQ(page.body, expected);
        for (const shell::CspHash& hash : korvena::tabela_de_ativos().hashes_for("/index.html"))
            EXPECT_NE(policy.find(hash.source), std::string::npos) << hash.source;

        Request script = request(L"http://korvena.localhost/abertura.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
        EXPECT_EQ(script.status, 200);
        EXPECT_EQ(script.body, *korvena::tabela_de_ativos().lookup("/abertura.js"));
        EXPECT_EQ(script.headers.find("Content-Security-Policy"), std::string::npos);

        // Another host's requests are not the shell's: no filter lets them through, nothing answers them.
        EXPECT_EQ(request(L"http://outro.localhost/index.html").status, 0);
    });
}

TEST_F(WebView2Window, DownloadsKeepTheProposedPathAndReportTheirEnd) {
    run_ok([&](shell::App& app, shell::Window&) {
        auto start = standin_.get<StandinDownload>("standin_download");
        auto finish = standin_.get<StandinFinishDownload>("standin_finish_download");
        wchar_t path[MAX_PATH] = L"C:\\users\\u\\Downloads\\nota.pdf";
        EXPECT_FALSE(start(L"https://app.korvena.com.br/nota.pdf", path, MAX_PATH));
        EXPECT_STREQ(path, L"C:\\users\\u\\Downloads\\nota.pdf");
        finish(TRUE);
        // The finished file is opened or shown from a task, not inside the engine's event.
        EXPECT_EQ(seen_.downloads.size(), 1u);
        ASSERT_TRUE(pump_until([&] { return seen_.downloads.size() == 2; }));
        EXPECT_EQ(seen_.download_inside_event, (std::vector<bool>{true, false}));
        const auto& requested = std::get<shell::download_event::Requested>(seen_.downloads[0]);
        EXPECT_EQ(requested.url, "https://app.korvena.com.br/nota.pdf");
        EXPECT_EQ(requested.destination, std::filesystem::path(L"C:\\users\\u\\Downloads\\nota.pdf"));
        const auto& finished = std::get<shell::download_event::Finished>(seen_.downloads[1]);
        EXPECT_TRUE(finished.success);
        EXPECT_EQ(finished.url, "https://app.korvena.com.br/nota.pdf");
        EXPECT_EQ(finished.path, std::filesystem::path(L"C:\\users\\u\\Downloads\\nota.pdf"));
        finish(TRUE);  // one finished event per download
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(seen_.downloads.size(), 2u);

        // A destination the hook chose reaches the engine; an interruption is a failure.
        seen_.downloads.clear();
        download_to_ = L"C:\\outro\\relatorio.csv";
        wchar_t second[MAX_PATH] = L"C:\\users\\u\\Downloads\\relatorio.csv";
        EXPECT_FALSE(start(L"https://app.korvena.com.br/relatorio.csv", second, MAX_PATH));
        EXPECT_STREQ(second, L"C:\\outro\\relatorio.csv");
        finish(FALSE);
        ASSERT_TRUE(pump_until([&] { return seen_.downloads.size() == 2; }));
        EXPECT_FALSE(std::get<shell::download_event::Finished>(seen_.downloads[1]).success);

        // Interrupted, then resumed from the engine's own download list: the
        // hook hears of it once, when it completes.
        auto state = standin_.get<StandinDownloadState>("standin_download_state");
        seen_.downloads.clear();
        download_to_.clear();
        wchar_t resumed[MAX_PATH] = L"C:\\users\\u\\Downloads\\boleto.pdf";
        EXPECT_FALSE(start(L"https://app.korvena.com.br/boleto.pdf", resumed, MAX_PATH));
        for (int round = 0; round < 2; ++round) {
            state(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, TRUE);
            state(COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS, FALSE);
        }
        ASSERT_TRUE(run_posted(app));
        EXPECT_EQ(seen_.downloads.size(), 1u) << "a resumable interruption reported as the end";
        state(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, FALSE);
        ASSERT_TRUE(pump_until([&] { return seen_.downloads.size() == 2; }));
        const auto& completed = std::get<shell::download_event::Finished>(seen_.downloads[1]);
        EXPECT_TRUE(completed.success);
        EXPECT_EQ(completed.path, std::filesystem::path(L"C:\\users\\u\\Downloads\\boleto.pdf"));

        // A refused download is cancelled and never finishes.
        seen_.downloads.clear();
        download_to_.clear();
        allow_download_ = false;
        wchar_t third[MAX_PATH] = L"C:\\users\\u\\Downloads\\x.exe";
        EXPECT_TRUE(start(L"https://exemplo.invalido/x.exe", third, MAX_PATH));
        EXPECT_EQ(seen_.downloads.size(), 1u);
    });
}

TEST_F(WebView2Window, TheBridgeAnswersEachRequestByIdWithTheSameRefusals) {
    run_ok([&](shell::App&, shell::Window&) {
        const std::wstring page = L"http://korvena.localhost/index.html";
        EXPECT_EQ(message(page, LR"({"id":7,"cmd":"app.version","args":{}})"),
                  LR"({"id":7,"reply":{"error":"command app.version not allowed","ok":false}})");
        EXPECT_EQ(message(page, LR"({"id":8,"cmd":"sistema.formatar"})"),
                  LR"({"id":8,"reply":{"error":"command sistema.formatar not found","ok":false}})");
        EXPECT_EQ(message(page, LR"({"id":9})"),
                  LR"({"id":9,"reply":{"error":"command request without a command name","ok":false}})");
        EXPECT_EQ(message(page, L"não é JSON"),
                  LR"({"id":null,"reply":{"error":"malformed command request","ok":false}})");
    });
}

// Ids restart with each document: a reply carries the asking document's token,
// and a document of another origin shown by the time it is ready gets none.
TEST_F(WebView2Window, RepliesGoOnlyToTheDocumentThatAsked) {
    run_ok([&](shell::App&, shell::Window&) {
        const std::wstring page = L"http://korvena.localhost/index.html";
        EXPECT_EQ(message(page + L"#secao", LR"({"id":1,"doc":"9f86d081884c7d65","cmd":"app.version"})"),
                  LR"({"id":1,"doc":"9f86d081884c7d65","reply":{"error":"command app.version not allowed","ok":false}})");
        // A token that is not plain letters and digits is not echoed into the reply.
        EXPECT_EQ(message(page, LR"({"id":2,"doc":"a\",\"id\":3","cmd":"app.version"})"),
                  LR"({"id":2,"reply":{"error":"command app.version not allowed","ok":false}})");

        const std::wstring gone = L"https://app.korvena.com.br/painel";
        wchar_t reply[256] = L"unchanged";
        EXPECT_FALSE(standin_.get<StandinMessage>("standin_message")(
            gone.c_str(), LR"({"id":1,"doc":"0aa1","cmd":"app.version"})", reply, 256));
        EXPECT_STREQ(reply, L"") << "nothing posted to the page shown now";
    });
}

TEST_F(WebView2Window, CreationFailuresFailTheBuildAndLeaveNoWindow) {
    const std::pair<HRESULT, HRESULT> rows[] = {{refused, S_OK}, {S_OK, refused}};
    for (const auto& [environment, controller] : rows) {
        standin_.configure(environment, controller);
        bool ran = false;
        auto status = run([&](shell::App&, shell::Window&) { ran = true; });
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error().category, shell::Error::Category::engine) << status.error().describe();
        EXPECT_FALSE(ran);
        EXPECT_EQ(FindWindowW(L"shell-window", L"Janela WebView2"), nullptr);
    }
}

}  // namespace
