// How the engine is found and started: Microsoft's loader beside the program,
// which finds the stand-in runtime as it finds an installed one; where the
// loader cannot be loaded, the highest usable runtime among the updater's
// records; and what the program does when neither can start it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"
#include "standin_control.hpp"
#include "support.hpp"
#include "win32_webview2.hpp"

namespace {

namespace fs = std::filesystem;
using shell::win32::WebView2Engine;

constexpr const wchar_t* client = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The updater's three records, written where Windows keeps them.
enum class Where { machine_32, machine_64, user };
std::pair<HKEY, std::wstring> record_key(Where where) {
    switch (where) {
        case Where::machine_32:
            return {HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\WOW6432Node\\") + client};
        case Where::machine_64:
            return {HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\") + client};
        case Where::user:
            break;
    }
    return {HKEY_CURRENT_USER, std::wstring(L"Software\\") + client};
}
std::unique_ptr<wintest::ScratchKey> registration(Where where) {
    auto [root, path] = record_key(where);
    return std::make_unique<wintest::ScratchKey>(root, path);
}

// A folder of its own for one test, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        static int counter = 0;
        path_ = fs::path(base) / (L"korvena-engine-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// An install laid out as the runtime's: <folder>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll.
fs::path lay_out_runtime(const fs::path& folder, const std::wstring& version) {
    fs::path library = folder / version / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    fs::create_directories(library.parent_path());
    std::ofstream(library) << "not a real library";
    return library;
}

// ---------------------------------------------------------------------------
// Discovery without the loader.

TEST(RuntimeDiscovery, TakesTheHighestRecordWhoseFilesAreThere) {
    ASSERT_FALSE(shell::win32::find_webview2_runtime().has_value()) << "the prefix has a runtime";
    enum class Files { installed, gone, relative, no_location };
    struct Record {
        Where where;
        const wchar_t* pv;  // nullptr: no pv value
        Files files;
    };
    struct Row {
        const char* what;
        std::vector<Record> records;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"per machine, 32-bit view", {{Where::machine_32, L"131.0.2903.70", Files::installed}}, "131.0.2903.70"},
        {"per machine, 64-bit view", {{Where::machine_64, L"120.0.2210.61", Files::installed}}, "120.0.2210.61"},
        {"per user", {{Where::user, L"128.0.2739.42", Files::installed}}, "128.0.2739.42"},
        {"a stale per-machine record beside a working per-user install",
         {{Where::machine_32, L"140.0.3000.1", Files::gone}, {Where::user, L"131.0.2903.70", Files::installed}},
         "131.0.2903.70"},
        {"the highest usable version, compared as numbers",
         {{Where::machine_32, L"99.0.1150.55", Files::installed},
          {Where::user, L"100.0.1185.36", Files::installed},
          {Where::machine_64, L"100.0.1185.9", Files::installed}},
         "100.0.1185.36"},
        {"files gone", {{Where::machine_32, L"131.0.2903.70", Files::gone}}, std::nullopt},
        {"uninstalled", {{Where::user, L"0.0.0.0", Files::installed}}, std::nullopt},
        {"no folder recorded", {{Where::user, L"131.0.2903.70", Files::no_location}}, std::nullopt},
        {"a relative folder", {{Where::user, L"131.0.2903.70", Files::relative}}, std::nullopt},
        {"no version", {{Where::user, nullptr, Files::installed}}, std::nullopt},
        {"a version of three parts", {{Where::user, L"131.0.2903", Files::installed}}, std::nullopt},
        {"a version with trailing text", {{Where::user, L"131.0.2903.70x", Files::installed}}, std::nullopt},
    };
    for (const Row& row : rows) {
        TempFolder folder;
        // A relative record would resolve against the current folder: make it point at a real install.
        wchar_t previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        SetCurrentDirectoryW(folder.path().c_str());
        std::vector<std::unique_ptr<wintest::ScratchKey>> keys;
        keys.reserve(row.records.size());
        fs::path expected_library;
        for (std::size_t i = 0; i < row.records.size(); ++i) {
            const Record& record = row.records[i];
            std::wstring pv = record.pv != nullptr ? record.pv : L"1.0.0.1";
            fs::path location = folder.path() / (L"install" + std::to_wstring(i));
            if (record.files == Files::installed) {
                fs::path library = lay_out_runtime(location, pv);
                if (row.expected && shell::win32::to_wide(*row.expected) == pv) expected_library = library;
            } else if (record.files == Files::relative) {
                lay_out_runtime(location, pv);
                location = location.filename();
            }
            keys.push_back(registration(record.where));
            ASSERT_TRUE(keys.back()->valid()) << row.what;
            if (record.pv != nullptr) {
                ASSERT_TRUE(keys.back()->set(L"pv", record.pv)) << row.what;
            }
            if (record.files != Files::no_location) {
                ASSERT_TRUE(keys.back()->set(L"location", location)) << row.what;
            }
        }
        auto found = shell::win32::find_webview2_runtime();
        SetCurrentDirectoryW(previous);
        if (!row.expected) {
            EXPECT_FALSE(found.has_value()) << row.what << ": " << found->version;
            EXPECT_EQ(shell::win32::webview2_runtime_version(), std::nullopt) << row.what;
            continue;
        }
        ASSERT_TRUE(found.has_value()) << row.what;
        EXPECT_EQ(found->version, *row.expected) << row.what;
        EXPECT_EQ(found->client_library, expected_library) << row.what;
    }
}

// ---------------------------------------------------------------------------
// The two routes in this process: Microsoft's loader driving the stand-in.

fs::path microsoft_loader() { return wintest::host_path("KORVENA_WEBVIEW2_LOADER"); }
fs::path standin_runtime_library() {
    return wintest::host_path("KORVENA_STANDIN_RUNTIME") / wintest::standin_runtime_version / L"EBWebView" / L"x64" /
           L"EmbeddedBrowserWebView.dll";
}
fs::path standin_version_folder() {
    return wintest::host_path("KORVENA_STANDIN_RUNTIME") / wintest::standin_runtime_version;
}

// Sets an environment variable of this process for one scope; programs started meanwhile inherit it.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name_, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
};

// How a test installs the stand-in for Microsoft's loader to find.
enum class Install { per_user, per_machine, browser_folder_variable };
const char* describe(Install install) {
    switch (install) {
        case Install::per_user: return "installed per user";
        case Install::per_machine: return "installed per machine";
        case Install::browser_folder_variable: break;
    }
    return "named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
}
// The records or the variable for `install`, kept while the result lives.
struct Installed {
    std::optional<wintest::RuntimeRecords> records;
    std::optional<ScopedVariable> variable;
};
std::unique_ptr<Installed> install_standin(Install install) {
    auto installed = std::make_unique<Installed>();
    if (install == Install::browser_folder_variable) {
        installed->variable.emplace(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", standin_version_folder().wstring());
    } else {
        installed->records.emplace(install == Install::per_user ? wintest::RuntimeRecords::Scope::user
                                                                : wintest::RuntimeRecords::Scope::machine);
        EXPECT_TRUE(installed->records->set_standin());
    }
    return installed;
}

// Starts an environment through `engine` and waits for the stand-in's answer.
StandinRecord start(const WebView2Engine& engine, const fs::path& user_data) {
    bool answered = false;
    HRESULT outcome = E_FAIL;
    auto handler = shell::win32::Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                          ICoreWebView2Environment*>::
        make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
             [&](HRESULT result, ICoreWebView2Environment*) {
                 answered = true;
                 outcome = result;
                 return S_OK;
             });
    auto options = shell::win32::make_environment_options();
    EXPECT_EQ(engine.create_environment(user_data, options.get(), handler.get()), S_OK);
    // The stand-in answers from this thread's message queue.
    const DWORD deadline = GetTickCount() + 60000;
    MSG message;
    while (!answered && GetTickCount() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(outcome, S_OK);
    StandinRecord record{};
    HMODULE module = GetModuleHandleW(standin_runtime_library().c_str());
    auto read = module != nullptr ? reinterpret_cast<StandinRead>(
                                        reinterpret_cast<void*>(GetProcAddress(module, "standin_read")))
                                  : nullptr;
    EXPECT_NE(read, nullptr) << "the stand-in runtime was not loaded";
    if (read != nullptr) read(&record);
    return record;
}

TEST(EngineRoute, MicrosoftsLoaderFindsTheRuntimeAndStartsIt) {
    ASSERT_TRUE(fs::exists(microsoft_loader())) << microsoft_loader();
    for (Install install : {Install::per_user, Install::per_machine, Install::browser_folder_variable}) {
        auto installed = install_standin(install);
        TempFolder program;
        ASSERT_TRUE(CopyFileW(microsoft_loader().c_str(), (program.path() / L"WebView2Loader.dll").c_str(), FALSE));
        {
            auto engine = WebView2Engine::load(program.path());
            ASSERT_TRUE(engine.has_value()) << describe(install) << ": " << engine.error().describe();
            EXPECT_EQ(engine->route(), WebView2Engine::Route::loader) << describe(install);
            EXPECT_EQ(engine->library(), program.path() / L"WebView2Loader.dll") << describe(install);
            EXPECT_EQ(engine->version(), "131.0.2903.70") << describe(install);
            StandinRecord record = start(*engine, program.path() / L"data");
            // The loader itself called the runtime's entry point, with the shell's options.
            EXPECT_STREQ(record.entry, L"WebView2Loader.dll") << describe(install);
            EXPECT_STREQ(record.target_version, L"123.0.2420.47") << describe(install);
            EXPECT_EQ(fs::path(record.user_data_folder), program.path() / L"data") << describe(install);
        }
        // The engine's threads may outlive the object that started them: its library stays.
        EXPECT_NE(GetModuleHandleW((program.path() / L"WebView2Loader.dll").c_str()), nullptr)
            << describe(install) << ": the loader was unloaded";
    }
}

TEST(EngineRoute, WithoutTheLoaderTheRecordedRuntimeStartsTheEngine) {
    wintest::RuntimeRecords records;
    ASSERT_TRUE(records.set_standin());
    TempFolder program;
    auto engine = WebView2Engine::load(program.path());
    ASSERT_TRUE(engine.has_value()) << engine.error().describe();
    EXPECT_EQ(engine->route(), WebView2Engine::Route::runtime);
    EXPECT_EQ(engine->library(), standin_runtime_library());
    StandinRecord record = start(*engine, program.path() / L"data");
    EXPECT_STREQ(record.entry, L"win_runtime_test.exe");
    EXPECT_STREQ(record.target_version, L"123.0.2420.47");
}

TEST(EngineRoute, AnEngineThatCannotStartIsADescriptiveStartupError) {
    const fs::path no_entry = wintest::host_path("KORVENA_STANDIN_NO_ENTRY");
    const fs::path no_entry_library = no_entry / L"130.0.2849.80" / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    enum class Loader { none, microsoft, without_entries, not_a_library };
    struct Row {
        const char* what;
        Loader loader;
        const wchar_t* location;  // the per-user records' folder; nullptr: none
        const wchar_t* pv;
        std::string expected;
        shell::Error::Category category = shell::Error::Category::engine;
    };
    const Row rows[] = {
        {"nothing installed, no loader", Loader::none, nullptr, nullptr, "no WebView2 runtime is installed",
         shell::Error::Category::missing_engine},
        {"Microsoft's loader finds no runtime", Loader::microsoft, nullptr, nullptr,
         "no WebView2 runtime is installed", shell::Error::Category::missing_engine},
        {"a loader without its entry points", Loader::without_entries, nullptr, nullptr,
         "lacks GetAvailableCoreWebView2BrowserVersionString or CreateCoreWebView2EnvironmentWithOptions"},
        {"a loader that is not a library, and no runtime to fall back on", Loader::not_a_library, nullptr, nullptr,
         "no WebView2 runtime is installed", shell::Error::Category::missing_engine},
        {"a runtime without its entry point, no loader", Loader::none, no_entry.c_str(), L"130.0.2849.80",
         "the WebView2 runtime 130.0.2849.80 (" + shell::win32::to_utf8(no_entry_library.wstring()) +
             ") lacks its entry point CreateWebViewEnvironmentWithOptionsInternal"},
    };
    for (const Row& row : rows) {
        TempFolder program;
        fs::path loader = program.path() / L"WebView2Loader.dll";
        if (row.loader == Loader::microsoft) {
            ASSERT_TRUE(CopyFileW(microsoft_loader().c_str(), loader.c_str(), FALSE));
        }
        if (row.loader == Loader::without_entries) {
            ASSERT_TRUE(CopyFileW(no_entry_library.c_str(), loader.c_str(), FALSE));
        }
        if (row.loader == Loader::not_a_library) std::ofstream(loader) << "MZ, but no more";
        wintest::RuntimeRecords records;
        if (row.location != nullptr) {
            ASSERT_TRUE(records.set(row.location, row.pv));
        }
        auto engine = WebView2Engine::load(program.path());
        ASSERT_FALSE(engine.has_value()) << row.what;
        EXPECT_EQ(engine.error().category, row.category) << row.what;
        EXPECT_NE(engine.error().describe().find(row.expected), std::string::npos)
            << row.what << ": " << engine.error().describe();
    }
}

// ---------------------------------------------------------------------------
// The real program.

struct Finished {
    DWORD status = 0;
    bool had_window = false;
    std::string error_output;
    // The message box the program showed, if any, and whether it was still
    // running, waiting for the user, when the box was seen.
    std::optional<wintest::MessageBoxSeen> box;
    bool waited_for_the_user = false;
    // Read while the box was up: its window is gone once it is answered.
    HWND box_owner = nullptr;
    int first_button_id = 0;
    std::vector<std::wstring> button_texts;
};

// A started program whose standard output and error streams go to one pipe.
struct Started {
    shell::win32::UniqueHandle process;
    shell::win32::UniqueHandle thread;
    shell::win32::UniqueHandle reader;
    DWORD id = 0;

    // What the program wrote so far. Not read to its end: a system process
    // that Wine starts from the program inherits the write end and keeps it open.
    [[nodiscard]] std::string output() const {
        std::string text;
        char buffer[512];
        DWORD available = 0;
        DWORD got = 0;
        while (PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
               ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
        return text;
    }
};

std::optional<Started> start_program(const fs::path& program) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return std::nullopt;
    Started started;
    started.reader.reset(read_end);
    shell::win32::UniqueHandle writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program.wstring() + L"\"";
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return std::nullopt;
    started.process.reset(process.hProcess);
    started.thread.reset(process.hThread);
    started.id = process.dwProcessId;
    return started;  // the child holds the only write end once `writer` goes
}

// Starts `program` and collects its standard error stream; once its window has
// its web view, closes the window as a user would; a message box it shows is
// read and answered with the button `press` chooses, or its first button.
// Ends when the program does.
std::optional<Finished> run(const fs::path& program, const std::function<bool(HWND)>& press = {}) {
    wintest::FirstNavigation navigated;
    auto started = start_program(program);
    if (!started) return std::nullopt;
    PROCESS_INFORMATION process{started->process.get(), started->thread.get(), started->id, 0};

    Finished finished;
    // Whichever comes first: the window's first navigation, a message box, or
    // the end of the program. The short waits only let the box be looked for.
    HANDLE events[] = {navigated.handle(), process.hProcess};
    const DWORD deadline = GetTickCount() + 60000;
    for (;;) {
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, 50);
        if (woke == WAIT_OBJECT_0) {
            finished.had_window = true;
            HWND window = FindWindowW(L"shell-window", L"KORVENA");
            if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
            break;
        }
        if (woke == WAIT_OBJECT_0 + 1) break;
        if (auto box = wintest::find_message_box(process.dwProcessId); box && !box->buttons.empty()) {
            finished.waited_for_the_user = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
            finished.box_owner = GetWindow(box->window, GW_OWNER);
            finished.first_button_id = GetDlgCtrlID(box->buttons.front());
            HWND pressed = box->buttons.front();
            for (HWND button : box->buttons) {
                wchar_t label[128] = {};
                GetWindowTextW(button, label, 128);
                finished.button_texts.emplace_back(label);
                if (press && press(button)) pressed = button;
            }
            SendMessageW(pressed, BM_CLICK, 0, 0);
            finished.box = std::move(box);
            break;
        }
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) break;
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        return std::nullopt;
    }
    GetExitCodeProcess(process.hProcess, &finished.status);
    finished.error_output = started->output();  // all of it is in the pipe by now
    return finished;
}

// Tells the stand-ins in programs started from now on where to write which entry they were called through.
class EntryRecord {
public:
    EntryRecord() : file_(folder_.path() / L"entries.txt") {
        SetEnvironmentVariableW(L"KORVENA_STANDIN_RECORD", file_.c_str());
    }
    ~EntryRecord() { SetEnvironmentVariableW(L"KORVENA_STANDIN_RECORD", nullptr); }
    EntryRecord(const EntryRecord&) = delete;
    EntryRecord& operator=(const EntryRecord&) = delete;
    [[nodiscard]] std::string lines() const { return wintest::read_file(file_); }

private:
    TempFolder folder_;
    fs::path file_;
};

// A double-click leaves no console to read: the user is told in a dialog what
// is missing, with a button that opens Microsoft's download page, and the line
// still goes to standard error; the program ends non-zero whichever button.
TEST(Program, WithoutARuntimeOffersMicrosoftsPageInADialogAndEndsNonZero) {
    ASSERT_EQ(shell::win32::webview2_runtime_version(), std::nullopt);
    // The browser is a recorder of the address it is handed.
    TempFolder folder;
    const fs::path record = folder.path() / L"browser.txt";
    SetEnvironmentVariableW(L"KORVENA_RECORD", record.c_str());
    wintest::ScratchKey browser(HKEY_LOCAL_MACHINE, L"Software\\Classes\\https\\shell\\open\\command");
    ASSERT_TRUE(browser.valid() &&
                browser.set(nullptr, L"\"" + wintest::host_path("KORVENA_RECORDER").wstring() + L"\" \"%1\""));
    const std::wstring download = L"Baixar o WebView2 Runtime";
    auto closed = run(wintest::host_path("KORVENA_EXE"), [](HWND button) { return GetDlgCtrlID(button) == IDCLOSE; });
    ASSERT_TRUE(closed.has_value()) << "KORVENA.exe did not start or did not end";
    EXPECT_NE(closed->status, 0u);
    ASSERT_EQ(closed->button_texts.size(), 2u);
    EXPECT_NE(std::ranges::find(closed->button_texts, download), closed->button_texts.end());
    EXPECT_FALSE(fs::exists(record)) << "closing the dialog opened the page";

    auto finished = run(wintest::host_path("KORVENA_EXE"), [&](HWND button) {
        wchar_t label[128] = {};
        GetWindowTextW(button, label, 128);
        return download == label;
    });
    ASSERT_TRUE(finished.has_value()) << "KORVENA.exe did not start or did not end";
    ASSERT_TRUE(wintest::wait_until([&] { return fs::exists(record); })) << "no browser was handed the page";
    EXPECT_EQ(wintest::read_file(record), "https://developer.microsoft.com/microsoft-edge/webview2/\n");
    SetEnvironmentVariableW(L"KORVENA_RECORD", nullptr);
    ASSERT_TRUE(finished.has_value()) << "KORVENA.exe did not start or did not end";
    EXPECT_FALSE(finished->had_window);
    ASSERT_TRUE(finished->box.has_value()) << "no message box was shown";
    const wintest::MessageBoxSeen& box = *finished->box;
    EXPECT_EQ(box.title, L"KORVENA");
    EXPECT_EQ(finished->box_owner, nullptr);
    // Which icon it is cannot be read from another process under Wine; that there is one can.
    EXPECT_NE(box.icon, nullptr) << "no icon";
    EXPECT_NE(box.text.find(L"Microsoft Edge WebView2 Runtime"), std::wstring::npos) << shell::win32::to_utf8(box.text);
    EXPECT_NE(box.text.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"), std::wstring::npos)
        << shell::win32::to_utf8(box.text);
    EXPECT_NE(box.text.find(L"não está instalado"), std::wstring::npos) << shell::win32::to_utf8(box.text);
    // The program waits for the user: it was still running while its box was up.
    EXPECT_TRUE(finished->waited_for_the_user);
    EXPECT_NE(finished->status, 0u);
    EXPECT_EQ(finished->error_output, "erro ao abrir o KORVENA: no WebView2 runtime is installed\r\n");
}

TEST(Program, MicrosoftsLoaderBesideItStartsTheEngine) {
    const fs::path program = wintest::host_path("KORVENA_EXE");
    ASSERT_TRUE(fs::exists(program.parent_path() / L"WebView2Loader.dll")) << "the build ships no loader";
    for (Install install : {Install::per_user, Install::per_machine, Install::browser_folder_variable}) {
        auto installed = install_standin(install);
        EntryRecord entries;
        auto finished = run(program);
        ASSERT_TRUE(finished.has_value()) << describe(install) << ": KORVENA.exe did not start or did not end";
        EXPECT_TRUE(finished->had_window) << describe(install) << ": " << finished->error_output;
        EXPECT_EQ(finished->status, 0u) << describe(install) << ": " << finished->error_output;
        EXPECT_EQ(finished->error_output, "") << describe(install);
        EXPECT_EQ(entries.lines(), "WebView2Loader.dll 123.0.2420.47\n") << describe(install);
    }
}

// A user who closes the window before the engine has given it its view ends
// the program as with any close: status 0, no message box, nothing on stderr.
TEST(Program, ClosingTheWindowWhileTheEngineStartsIsANormalEnd) {
    wintest::RuntimeRecords records;
    ASSERT_TRUE(records.set_standin());
    // The stand-in holds the view back until the window is gone.
    const std::string gate_name = "korvena-controller-gate-" + std::to_string(GetCurrentProcessId());
    shell::win32::UniqueHandle gate(CreateEventA(nullptr, TRUE, FALSE, gate_name.c_str()));
    ASSERT_TRUE(gate);
    ScopedVariable gated(L"KORVENA_STANDIN_CONTROLLER_GATE", shell::win32::to_wide(gate_name));

    auto started = start_program(wintest::host_path("KORVENA_EXE"));
    ASSERT_TRUE(started.has_value()) << "KORVENA.exe did not start";

    HWND window = nullptr;
    ASSERT_TRUE(wintest::wait_until([&] {
        window = FindWindowW(L"shell-window", L"KORVENA");
        return window != nullptr;
    })) << "the program made no window";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(wintest::wait_until([&] { return !IsWindow(window); })) << "the window stayed";
    SetEvent(gate.get());

    // A message box would hold the program until someone answers it.
    ASSERT_EQ(WaitForSingleObject(started->process.get(), 60000), WAIT_OBJECT_0) << "the program did not end";
    DWORD status = 99;
    GetExitCodeProcess(started->process.get(), &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(started->output(), "");
}

// A copy of the program with nothing beside it: an install whose loader is gone.
class LoneProgram {
public:
    LoneProgram() : path_(folder_.path() / L"KORVENA.exe") {
        CopyFileW(wintest::host_path("KORVENA_EXE").c_str(), path_.c_str(), FALSE);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    TempFolder folder_;
    fs::path path_;
};

TEST(Program, WhereTheLoaderCannotBeLoadedStartsTheHighestUsableRuntimeAndSaysSo) {
    struct Row {
        const char* what;
        bool stale_machine_record;
    };
    const Row rows[] = {{"a per-user install", false},
                        {"a stale per-machine record beside a working per-user install", true}};
    for (const Row& row : rows) {
        LoneProgram program;
        TempFolder gone;
        wintest::RuntimeRecords machine(wintest::RuntimeRecords::Scope::machine);
        if (row.stale_machine_record) {
            ASSERT_TRUE(machine.set((gone.path() / L"Application").wstring(), L"140.0.3000.1"));
        }
        wintest::RuntimeRecords user;
        ASSERT_TRUE(user.set_standin());
        EntryRecord entries;
        auto finished = run(program.path());
        ASSERT_TRUE(finished.has_value()) << row.what << ": KORVENA.exe did not start or did not end";
        EXPECT_TRUE(finished->had_window) << row.what << ": " << finished->error_output;
        EXPECT_EQ(finished->status, 0u) << row.what << ": " << finished->error_output;
        EXPECT_EQ(entries.lines(), "KORVENA.exe 123.0.2420.47\n") << row.what;
        const std::string loader = shell::win32::to_utf8((program.path().parent_path() / L"WebView2Loader.dll").wstring());
        EXPECT_EQ(finished->error_output, "the WebView2 loader " + loader +
                                              " is missing; starting the WebView2 runtime found in the registry "
                                              "instead\r\n")
            << row.what;
    }
}

TEST(Program, EndsNonZeroWithTheStartupMessageWhenTheRuntimeCannotStart) {
    const fs::path no_entry = wintest::host_path("KORVENA_STANDIN_NO_ENTRY");
    const fs::path no_entry_library = no_entry / L"130.0.2849.80" / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    struct Row {
        const char* what;
        bool loader;  // Microsoft's loader beside the program, or none
        std::wstring location;
        const wchar_t* pv;
        const wchar_t* refusal;  // the stand-in's answer to the environment's creation; nullptr: none
        std::string starts;
        std::string ends;
    };
    const Row rows[] = {
        {"the loader finds a runtime that refuses to start", true, wintest::standin_runtime_folder(),
         L"131.0.2903.70", L"0x80070005", "erro ao abrir o KORVENA: starting the WebView2 runtime: ",
         "(0x80070005)\r\n"},
        {"the loader finds a runtime without its entry point", true, no_entry.wstring(), L"130.0.2849.80", nullptr,
         "erro ao abrir o KORVENA: ", "\r\n"},
        {"no loader, a runtime library without its entry point", false, no_entry.wstring(), L"130.0.2849.80", nullptr,
         "erro ao abrir o KORVENA: the WebView2 runtime 130.0.2849.80 (" +
             shell::win32::to_utf8(no_entry_library.wstring()) +
             ") lacks its entry point CreateWebViewEnvironmentWithOptionsInternal\r\n",
         ") lacks its entry point CreateWebViewEnvironmentWithOptionsInternal\r\n"},
    };
    for (const Row& row : rows) {
        LoneProgram lone;
        const fs::path program = row.loader ? wintest::host_path("KORVENA_EXE") : lone.path();
        wintest::RuntimeRecords user;
        ASSERT_TRUE(user.set(row.location, row.pv));
        std::optional<ScopedVariable> refusal;
        if (row.refusal != nullptr) refusal.emplace(L"KORVENA_STANDIN_ENVIRONMENT", row.refusal);
        auto finished = run(program);
        refusal.reset();
        ASSERT_TRUE(finished.has_value()) << row.what << ": KORVENA.exe did not start or did not end";
        EXPECT_NE(finished->status, 0u) << row.what;
        EXPECT_FALSE(finished->had_window) << row.what;
        // Any other fatal error is shown with its description.
        ASSERT_TRUE(finished->box.has_value()) << row.what << ": no message box was shown";
        const std::string output = finished->error_output;
        // The error line, whatever else the fallback said before it.
        const auto line = output.find("erro ao abrir o KORVENA: ");
        ASSERT_NE(line, std::string::npos) << row.what << ": " << output;
        const std::string error = output.substr(line);
        EXPECT_TRUE(error.starts_with(row.starts) && error.ends_with(row.ends)) << row.what << ": " << output;
        const std::string described = error.substr(std::string("erro ao abrir o KORVENA: ").size());
        EXPECT_NE(finished->box->text.find(shell::win32::to_wide(described.substr(0, described.size() - 2))),
                  std::wstring::npos)
            << row.what << ": " << shell::win32::to_utf8(finished->box->text);
    }
}

}  // namespace
