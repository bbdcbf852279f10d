// Single instance across real processes: the named mutex, the message window
// and WM_COPYDATA, between test programs and the real executable.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/win32/handle.hpp"
#include "single_instance/handover.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using shell::win32::UniqueHandle;

struct Received {
    std::vector<std::string> arguments;
    std::string directory;
    friend bool operator==(const Received&, const Received&) = default;
};

void PrintTo(const Received& r, std::ostream* out) {
    *out << "{dir=" << r.directory << " args=";
    for (const auto& a : r.arguments) *out << "[" << a << "]";
    *out << "}";
}

UniqueHandle start(const fs::path& program, const std::vector<std::wstring>& arguments) {
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) command += L" \"" + argument + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return UniqueHandle(process.hProcess);
}

std::optional<DWORD> wait_for_exit(const UniqueHandle& process, DWORD milliseconds = 60000) {
    if (!process || WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process.get(), &status);
    return status;
}

HWND wait_for_window(const std::wstring& type, const std::wstring& title) {
    HWND window = nullptr;
    wintest::wait_until([&] { return (window = FindWindowW(type.c_str(), title.empty() ? nullptr : title.c_str())) != nullptr; },
                        std::chrono::seconds(30));
    return window;
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = wintest::host_path("KORVENA_SI_FIRST");
        ASSERT_FALSE(first_.empty()) << "KORVENA_SI_FIRST is not set";
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        static int counter = 0;
        std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        identifier_ = L"com.korvena.test-" + unique;
        record_ = fs::path(temp) / (L"si-record-" + unique + L".jsonl");
        fs::remove(record_);
    }
    void TearDown() override { fs::remove(record_); }

    std::vector<Received> records() {
        std::vector<Received> out;
        std::ifstream in(record_, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            auto json = nlohmann::json::parse(line);
            out.push_back({json["arguments"].get<std::vector<std::string>>(), json["directory"].get<std::string>()});
        }
        return out;
    }

    std::string current_directory_utf8() {
        wchar_t buffer[MAX_PATH];
        DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
        return shell::win32::to_utf8(std::wstring_view(buffer, length));
    }

    fs::path first_;
    std::wstring identifier_;
    fs::path record_;
};

TEST_F(SingleInstance, FirstCopyKeepsTheNamedObjectsAndDecodesEachKindOfMessage) {
    UniqueHandle first = start(first_, {identifier_, record_.wstring()});
    ASSERT_TRUE(first);
    HWND window = wait_for_window(identifier_ + L"-sic", identifier_ + L"-siw");
    ASSERT_NE(window, nullptr) << "no message window";

    UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, (identifier_ + L"-sim").c_str()));
    EXPECT_TRUE(mutex) << "no mutex named " << shell::win32::to_utf8(identifier_) << "-sim";
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)) & 0x080800A0u, 0x080800A0u);
    // The style changes right after the window is made; the system adds
    // WS_CLIPSIBLINGS to every top-level window.
    auto style = [&] { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS}; };
    EXPECT_TRUE(wintest::wait_until([&] { return style() == 0x90000000u; })) << std::hex << style();

    struct Message {
        ULONG_PTR kind;
        std::optional<std::string> payload;  // nothing: a null lpData
    };
    // The most a first copy reads, as on Linux; one byte more is dropped unread.
    const std::string at_limit_head("C:\\grande\0prog.exe\0"sv);
    const std::string at_limit = at_limit_head + std::string(1024 * 1024 - at_limit_head.size(), 'x');
    const Message messages[] = {
        {1543, std::string("C:\\pasta\0prog.exe\0a|b\0\xC3\xA7\xFF"sv)},
        {1542, std::string("C:\\velha|prog.exe|x\0lixo depois do zero"sv)},
        {7, std::string("C:\\ignorada\0prog.exe"sv)},
        {1543, std::nullopt},
        {1542, std::string("sem|zero|no fim")},
        {1543, at_limit},
        {1543, at_limit + "y"},
    };
    for (const Message& message : messages) {
        std::string bytes = message.payload.value_or("");
        COPYDATASTRUCT data{message.kind, static_cast<DWORD>(bytes.size()),
                            message.payload ? bytes.data() : nullptr};
        DWORD_PTR result = 0;
        ASSERT_NE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                                      30000, &result),
                  0);
        EXPECT_EQ(result, 1u) << "dwData " << message.kind;
    }

    UniqueHandle stop = start(first_, {identifier_, record_.wstring(), L"--stop"});
    EXPECT_EQ(wait_for_exit(stop), 0u);
    EXPECT_EQ(wait_for_exit(first), 0u);

    const std::string program = shell::win32::to_utf8(first_.wstring());
    const std::vector<Received> expected = {
        {{"prog.exe", "a|b", "\xC3\xA7\xEF\xBF\xBD"}, "C:\\pasta"},
        {{"prog.exe", "x"}, "C:\\velha"},
        {{}, ""},
        {{"zero", "no fim"}, "sem"},
        {{"prog.exe", std::string(1024 * 1024 - at_limit_head.size(), 'x')}, "C:\\grande"},
        {{program, shell::win32::to_utf8(identifier_), shell::win32::to_utf8(record_.wstring()), "--stop"},
         current_directory_utf8()},
    };
    EXPECT_EQ(records(), expected);

    // Both objects went with the first copy: the next start is a first copy again.
    EXPECT_EQ(FindWindowW((identifier_ + L"-sic").c_str(), (identifier_ + L"-siw").c_str()), nullptr);
}

TEST_F(SingleInstance, LaterCopiesHandOverTheirCommandLineAndEndWithZero) {
    UniqueHandle first = start(first_, {identifier_, record_.wstring()});
    ASSERT_NE(wait_for_window(identifier_ + L"-sic", identifier_ + L"-siw"), nullptr);
    // An unpaired surrogate is no Unicode: it arrives as U+FFFD.
    const std::wstring unpaired = std::wstring(L"meio") + wchar_t(0xD800) + L"fim";
    UniqueHandle second =
        start(first_, {identifier_, record_.wstring(), L"segundo", L"arg com espa\u00e7o", unpaired});
    EXPECT_EQ(wait_for_exit(second), 0u);
    // Only now: a stop handled first would leave the second to become a first copy.
    UniqueHandle third = start(first_, {identifier_, record_.wstring(), L"--stop"});
    EXPECT_EQ(wait_for_exit(third), 0u);
    EXPECT_EQ(wait_for_exit(first), 0u);

    auto received = records();
    ASSERT_EQ(received.size(), 2u);
    const std::string program = shell::win32::to_utf8(first_.wstring());
    const std::string id = shell::win32::to_utf8(identifier_);
    const std::string record = shell::win32::to_utf8(record_.wstring());
    EXPECT_EQ(received[0],
              (Received{{program, id, record, "segundo", "arg com espa\xC3\xA7o", "meio\xEF\xBF\xBD" "fim"},
                        current_directory_utf8()}));
    EXPECT_EQ(received[1], (Received{{program, id, record, "--stop"}, current_directory_utf8()}));
}

TEST_F(SingleInstance, LaterCopyGivesUpAfterFortyAttemptsWhenNoWindowAppears) {
    // The mutex alone: a first copy caught between creating it and its window.
    UniqueHandle mutex(CreateMutexW(nullptr, TRUE, (identifier_ + L"-sim").c_str()));
    ASSERT_TRUE(mutex);
    auto started = std::chrono::steady_clock::now();
    UniqueHandle later = start(first_, {identifier_, record_.wstring()});
    EXPECT_EQ(wait_for_exit(later), 0u);
    // 40 look-ups 25 ms apart; a busy machine only makes it longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    EXPECT_FALSE(fs::exists(record_));
}

// A first copy that does not take the hand-over (one elevated, whose message
// Windows drops; here one that hangs) leaves the later copy with an error,
// not a quiet end: it ends non-zero once the send has timed out.
TEST_F(SingleInstance, AHandOverTheFirstCopyDoesNotTakeEndsTheLaterCopyNonZero) {
    UniqueHandle first = start(first_, {identifier_, record_.wstring()});
    ASSERT_NE(wait_for_window(identifier_ + L"-sic", identifier_ + L"-siw"), nullptr);
    UniqueHandle later = start(first_, {identifier_, record_.wstring(), L"--hang"});
    auto status = wait_for_exit(later);
    ASSERT_TRUE(status.has_value()) << "the later copy did not end";
    EXPECT_EQ(*status, 3u) << "the later copy ended as if the hand-over had been taken";
    // The first copy is released and ends as usual.
    const std::wstring name = L"si-first-hang-" + std::to_wstring(GetProcessId(first.get()));
    ASSERT_TRUE(wintest::wait_until([&] {
        UniqueHandle release(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
        return release && SetEvent(release.get());
    }));
    UniqueHandle stop = start(first_, {identifier_, record_.wstring(), L"--stop"});
    EXPECT_EQ(wait_for_exit(stop), 0u);
    EXPECT_EQ(wait_for_exit(first), 0u);
}

// A window with the first copy's names in a process of another program (here
// the test helper, for the real executable) is not the first copy: the later
// copy hands it nothing and ends with 0.
TEST_F(SingleInstance, TheProgramHandsNothingToAWindowOfAnotherProgram) {
    const std::wstring program_identifier = L"com.korvena.desktop";
    UniqueHandle first = start(first_, {program_identifier, record_.wstring()});
    ASSERT_NE(wait_for_window(program_identifier + L"-sic", program_identifier + L"-siw"), nullptr);
    fs::path korvena = wintest::host_path("KORVENA_EXE");
    UniqueHandle later = start(korvena, {L"--qualquer", L"coisa"});
    EXPECT_EQ(wait_for_exit(later), 0u);
    UniqueHandle stop = start(first_, {program_identifier, record_.wstring(), L"--stop"});
    EXPECT_EQ(wait_for_exit(stop), 0u);
    EXPECT_EQ(wait_for_exit(first), 0u);
    auto received = records();
    ASSERT_EQ(received.size(), 1u) << "the program handed over to another program's window";
    EXPECT_EQ(received[0].arguments.back(), "--stop");
}

// A first copy started elevated keeps a mutex that a copy of the user's
// cannot open: CreateMutexW fails with ERROR_ACCESS_DENIED, and the later
// copy still hands over and ends instead of becoming a second first copy.
TEST_F(SingleInstance, AMutexThatCannotBeOpenedStillMeansAFirstCopyRuns) {
    UniqueHandle first = start(first_, {identifier_, record_.wstring()});
    ASSERT_NE(wait_for_window(identifier_ + L"-sic", identifier_ + L"-siw"), nullptr);
    UniqueHandle mutex(OpenMutexW(WRITE_DAC | SYNCHRONIZE, FALSE, (identifier_ + L"-sim").c_str()));
    ASSERT_TRUE(mutex);
    // An empty access list grants no one anything.
    ACL empty{};
    ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    ASSERT_EQ(SetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &empty, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    SetLastError(0);
    HANDLE refused = CreateMutexW(nullptr, TRUE, (identifier_ + L"-sim").c_str());
    const DWORD error = GetLastError();
    if (refused != nullptr) CloseHandle(refused);
    ASSERT_EQ(refused, nullptr) << "the mutex can still be opened, error " << error;
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

    UniqueHandle later = start(first_, {identifier_, record_.wstring(), L"tarde"});
    EXPECT_EQ(wait_for_exit(later), 0u) << "the later copy went on as a first copy";
    UniqueHandle stop = start(first_, {identifier_, record_.wstring(), L"--stop"});
    EXPECT_EQ(wait_for_exit(stop), 0u);
    EXPECT_EQ(wait_for_exit(first), 0u);
    auto received = records();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].arguments.back(), "tarde");
    EXPECT_EQ(received[1].arguments.back(), "--stop");
}

// With a runtime registered the program opens its window; a second start
// brings it back from the taskbar and to the front, then ends with 0.
TEST_F(SingleInstance, SecondStartOfTheProgramRestoresAndFocusesTheFirstsWindow) {
    wintest::RuntimeRecords runtime;
    ASSERT_TRUE(runtime.set_standin());
    fs::path korvena = wintest::host_path("KORVENA_EXE");
    std::optional<wintest::FirstNavigation> ready(std::in_place);
    UniqueHandle first = start(korvena, {});
    ASSERT_TRUE(ready->wait()) << "the first copy's window got no web view";
    ready.reset();  // the second copy needs no signal
    HWND window = wait_for_window(L"shell-window", L"KORVENA");
    ASSERT_NE(window, nullptr) << "the first copy opened no window";
    // The window exists before the program has settled it: wait for the state it opens in.
    ASSERT_TRUE(wintest::wait_until([&] { return IsZoomed(window) && IsWindowVisible(window); }));

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(wintest::wait_until([&] { return IsIconic(window) != FALSE; }));
    UniqueHandle second = start(korvena, {L"--de-novo"});
    EXPECT_EQ(wait_for_exit(second), 0u);
    // The hand-over is done when the second copy ends: SendMessageTimeoutW waited for it.
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsZoomed(window)) << "not back in the state it had before it was minimised";
    EXPECT_EQ(GetForegroundWindow(), window);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_exit(first), 0u);
}

// A first copy still starting its engine holds the instance: a second start
// hands over and ends with 0, and the first, whose engine then fails, tells
// the user why and ends non-zero from its set-up.
TEST_F(SingleInstance, SecondStartHandsOverWhileTheFirstFailsToStartItsEngine) {
    wintest::RuntimeRecords runtime;
    ASSERT_TRUE(runtime.set_standin());
    fs::path korvena = wintest::host_path("KORVENA_EXE");
    // Read by the stand-in runtime in the started program: slow answers, and the controller refused.
    SetEnvironmentVariableW(L"KORVENA_STANDIN_DELAY_MS", L"1500");
    SetEnvironmentVariableW(L"KORVENA_STANDIN_CONTROLLER", L"0x80070005");
    UniqueHandle first = start(korvena, {});
    SetEnvironmentVariableW(L"KORVENA_STANDIN_DELAY_MS", nullptr);
    SetEnvironmentVariableW(L"KORVENA_STANDIN_CONTROLLER", nullptr);
    ASSERT_NE(wait_for_window(L"shell-window", L"KORVENA"), nullptr) << "the first copy opened no window";

    UniqueHandle second = start(korvena, {L"--de-novo"});
    EXPECT_EQ(wait_for_exit(second), 0u);
    auto box = wintest::wait_for_message_box(GetProcessId(first.get()));
    ASSERT_TRUE(box.has_value()) << "the first copy showed no message box";
    EXPECT_EQ(box->title, L"KORVENA");
    EXPECT_EQ(box->text.rfind(L"Não foi possível abrir o KORVENA.\n\n", 0), 0u) << shell::win32::to_utf8(box->text);
    EXPECT_NE(box->text.find(L"0x80070005"), std::wstring::npos) << shell::win32::to_utf8(box->text);
    ASSERT_FALSE(box->buttons.empty());
    SendMessageW(box->buttons.front(), BM_CLICK, 0, 0);
    auto status = wait_for_exit(first);
    ASSERT_TRUE(status.has_value()) << "the first copy did not end";
    EXPECT_NE(*status, 0u);
    EXPECT_EQ(FindWindowW(L"shell-window", L"KORVENA"), nullptr);
}

}  // namespace
