// The open operation, open-path and reveal, observed through handlers that
// this test registers in the private Wine prefix: a stand-in program that
// records what it was started with.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "native.hpp"
#include "opener/opener.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        recorder_ = wintest::host_path("KORVENA_RECORDER");
        ASSERT_FALSE(recorder_.empty()) << "KORVENA_RECORDER is not set";
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = fs::path(temp) / ("opener-test-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder_);
        record_ = folder_ / "record.txt";
        ASSERT_TRUE(SetEnvironmentVariableW(L"KORVENA_RECORD", record_.c_str()));

        std::wstring command = L"\"" + recorder_.wstring() + L"\" \"%1\"";
        http_ = std::make_unique<wintest::ScratchKey>(HKEY_LOCAL_MACHINE,
                                                      L"Software\\Classes\\http\\shell\\open\\command");
        ASSERT_TRUE(http_->valid() && http_->set(nullptr, command));
        extension_ = std::make_unique<wintest::ScratchKey>(HKEY_LOCAL_MACHINE,
                                                           L"Software\\Classes\\.kvtest");
        ASSERT_TRUE(extension_->valid() && extension_->set(nullptr, L"KorvenaTest.Document"));
        document_ = std::make_unique<wintest::ScratchKey>(
            HKEY_LOCAL_MACHINE, L"Software\\Classes\\KorvenaTest.Document\\shell\\open\\command");
        ASSERT_TRUE(document_->valid() && document_->set(nullptr, command));
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The arguments the stand-in handler got, or nothing when it did not run.
    std::optional<std::vector<std::string>> recorded() {
        // The record is whole once the handler that writes it has ended: it
        // exists from the handler's first write, which need not be its last.
        if (!wintest::wait_until([&] { return fs::exists(record_) && running_recorders() == 0; }))
            return std::nullopt;
        std::ifstream in(record_, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // How many copies of the stand-in handler are running.
    int running_recorders() const {
        shell::win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return -1;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        int running = 0;
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
            if (_wcsicmp(entry.szExeFile, recorder_.filename().c_str()) == 0) ++running;
        }
        return running;
    }

    // The names of the records the handler's runs left.
    std::vector<std::wstring> records() const {
        std::vector<std::wstring> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::wstring name = entry.path().filename().wstring();
            if (name.starts_with(record_.filename().wstring())) names.push_back(name);
        }
        return names;
    }

    fs::path make_file(const std::wstring& name) {
        fs::path file = folder_ / name;
        std::ofstream(file) << "conteudo";
        return file;
    }

    fs::path recorder_;
    fs::path folder_;
    fs::path record_;
    std::unique_ptr<wintest::ScratchKey> http_;
    std::unique_ptr<wintest::ScratchKey> extension_;
    std::unique_ptr<wintest::ScratchKey> document_;
};

TEST_F(Opener, HandsTheWholeUrlToTheSchemesHandler) {
    const std::string url = "http://exemplo.test/caminho/p%C3%A1gina?busca=a%20b&x=1#parte";
    ASSERT_TRUE(opener::open(url).has_value());
    auto arguments = recorded();
    ASSERT_TRUE(arguments.has_value()) << "the http handler was not started";
    EXPECT_EQ(*arguments, std::vector<std::string>{url});
}

TEST_F(Opener, HandsAFilePathInUtf16ToTheTypesHandler) {
    fs::path file = make_file(L"relat\u00f3rio de medi\u00e7\u00e3o.kvtest");
    std::string utf8 = shell::win32::to_utf8(file.wstring());
    ASSERT_TRUE(opener::open(utf8).has_value());
    auto arguments = recorded();
    ASSERT_TRUE(arguments.has_value()) << "the .kvtest handler was not started";
    EXPECT_EQ(*arguments, std::vector<std::string>{utf8});
}

TEST_F(Opener, OpenPathRunsTheOpenOperationOnAnExistingFile) {
    fs::path file = make_file(L"planilha.kvtest");
    ASSERT_TRUE(opener::open_path(file).has_value());
    auto arguments = recorded();
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(*arguments, std::vector<std::string>{shell::win32::to_utf8(file.wstring())});
}

// Stands in for the user: closes the error boxes that the system shows for
// this process, and keeps their texts.
class DialogCloser {
public:
    DialogCloser() : thread_([this] { watch(); }) {}
    ~DialogCloser() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    static BOOL CALLBACK visit(HWND hwnd, LPARAM self) {
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        wchar_t type[32] = {};
        GetClassNameW(hwnd, type, 32);
        if (process == GetCurrentProcessId() && IsWindowVisible(hwnd) && std::wstring(type) == L"#32770")
            reinterpret_cast<DialogCloser*>(self)->close(hwnd);
        return TRUE;
    }
    static BOOL CALLBACK read_text(HWND child, LPARAM out) {
        wchar_t text[512] = {};
        if (GetWindowTextW(child, text, 512) > 0)
            *reinterpret_cast<std::wstring*>(out) += std::wstring(text) + L"|";
        return TRUE;
    }
    void close(HWND dialog) {
        std::wstring text;
        EnumChildWindows(dialog, read_text, reinterpret_cast<LPARAM>(&text));
        {
            std::lock_guard lock(mutex_);
            texts_.push_back(shell::win32::to_utf8(text));
        }
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    void watch() {
        while (!stop_) {
            EnumWindows(visit, reinterpret_cast<LPARAM>(this));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::thread thread_;
};

// With no mask bits the shell reports a failed hand-off in an error box of its
// own before ShellExecuteExW returns; the box leaves whatever last-error code
// its own calls set (under Wine: 0, 5 or 1400 from run to run), so only the
// checks made before the call have exact codes here.
TEST_F(Opener, FailuresCarryTheSystemsErrorCodeAndStartNothing) {
    fs::path missing = folder_ / L"nao-existe.kvtest";
    fs::path in_missing_folder = folder_ / L"sem" / L"x.kvtest";
    struct Row {
        const char* what;
        shell::Result<> result;
        std::optional<shell::Error> expected;  // category and code, when the test can know them
    };
    using Category = shell::Error::Category;
    DialogCloser user;
    Row rows[] = {
        {"open of a file that is not there", opener::open(shell::win32::to_utf8(missing.wstring())),
         std::nullopt},
        // The portable checks in front of the Windows calls give their own errors.
        {"open_path of a file that is not there", opener::open_path(missing), std::nullopt},
        {"open_path in a folder that is not there", opener::open_path(in_missing_folder), std::nullopt},
        {"reveal of a file that is not there", opener::reveal(missing), std::nullopt},
        {"reveal in a folder that is not there", opener::reveal(in_missing_folder), std::nullopt},
        // The Windows calls themselves fail on the file's attributes, before the shell.
        {"native open_path of a file that is not there", opener::native::open_path(missing),
         shell::Error{Category::platform, ERROR_FILE_NOT_FOUND, {}}},
        {"native open_path in a folder that is not there", opener::native::open_path(in_missing_folder),
         shell::Error{Category::platform, ERROR_PATH_NOT_FOUND, {}}},
        {"native reveal of a file that is not there", opener::native::reveal(missing),
         shell::Error{Category::platform, ERROR_FILE_NOT_FOUND, {}}},
    };
    for (const Row& row : rows) {
        ASSERT_FALSE(row.result.has_value()) << row.what;
        if (row.expected) {
            EXPECT_EQ(row.result.error().category, row.expected->category) << row.what;
            EXPECT_EQ(row.result.error().code, row.expected->code)
                << row.what << ": " << row.result.error().describe();
        }
    }
    // Only the one ShellExecuteExW call reached the shell, which reported the missing file.
    auto boxes = user.texts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes.front().find("not found"), std::string::npos) << boxes.front();

    // A handler the failed calls had started would be running or done by now:
    // one open that succeeds, then no stand-in left running, then its record alone.
    fs::path present = make_file(L"presente.kvtest");
    ASSERT_TRUE(opener::open_path(present).has_value());
    auto arguments = recorded();
    ASSERT_TRUE(arguments.has_value()) << "the .kvtest handler was not started";
    ASSERT_TRUE(wintest::wait_until([&] { return running_recorders() == 0; })) << "a stand-in handler never ended";
    EXPECT_EQ(*arguments, std::vector<std::string>{shell::win32::to_utf8(present.wstring())});
    EXPECT_EQ(records(), std::vector<std::wstring>{record_.filename().wstring()});
}

// A downloaded file that nothing opens must come back as a failure, so the
// caller shows it in its folder: never the system's "How do you want to open
// this file?" chooser or an error box, and no program started.
TEST_F(Opener, OpenPathOfAFileNothingOpensFailsQuietly) {
    wintest::ScratchKey broken_type(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.kvbroken");
    ASSERT_TRUE(broken_type.valid() && broken_type.set(nullptr, L"KorvenaTest.Broken"));
    wintest::ScratchKey broken_command(HKEY_LOCAL_MACHINE,
                                       L"Software\\Classes\\KorvenaTest.Broken\\shell\\open\\command");
    ASSERT_TRUE(broken_command.valid() &&
                broken_command.set(nullptr, L"\"" + (folder_ / L"nao-ha.exe").wstring() + L"\" \"%1\""));
    struct Row {
        const wchar_t* name;
        const char* what;
        std::optional<DWORD> code;  // when the failure is decided before the shell is asked
    };
    const Row rows[] = {
        {L"sem-dono.kvnone", "a type no application is registered for", ERROR_NO_ASSOCIATION},
        {L"sem-extensao", "a file without an extension", ERROR_NO_ASSOCIATION},
        {L"quebrado.kvbroken", "a type whose handler is not there", std::nullopt},
    };
    DialogCloser user;
    for (const Row& row : rows) {
        fs::path file = make_file(row.name);
        auto opened = opener::open_path(file);
        ASSERT_FALSE(opened.has_value()) << row.what;
        if (row.code) {
            EXPECT_EQ(opened.error().code, static_cast<std::int64_t>(*row.code))
                << row.what << ": " << opened.error().describe();
        }
    }
    // The shell answers before ShellExecuteExW returns; a box it showed would be seen by now.
    fs::path present = make_file(L"presente.kvtest");
    ASSERT_TRUE(opener::open_path(present).has_value());
    auto arguments = recorded();
    ASSERT_TRUE(arguments.has_value()) << "the .kvtest handler was not started";
    EXPECT_EQ(*arguments, std::vector<std::string>{shell::win32::to_utf8(present.wstring())});
    EXPECT_EQ(user.texts(), std::vector<std::string>{}) << "the system showed a box";
}

}  // namespace
