// The Windows package under Wine's msiexec: what a per-user and a per-machine
// install put on the machine, what a newer package does to an older one and
// an older to a newer, what a repair puts back, what the installer says when
// no WebView2 runtime is registered, and what an uninstall takes away and leaves.
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <msi.h>
#include <msiquery.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "shell/win32/com.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using shell::win32::to_utf8;
using shell::win32::UniqueHandle;

// System.AppUserModel.ID
constexpr PROPERTYKEY app_user_model_id{{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
// Relative to a root key: the same path is read under the user's and the machine's.
constexpr const wchar_t* uninstall_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Gives an empty path when the lookup fails. The buffer goes to its owner before the result is
// looked at, because it has to be freed in both cases.
fs::path known_folder(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    shell::win32::UniqueCoTaskMem<wchar_t> path(raw);
    return SUCCEEDED(result) ? fs::path(path.get()) : fs::path();
}

// Looks for a function that only Wine's ntdll exports. Tests use it where Wine's installer is
// known to act differently from Windows.
bool running_on_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// An unset variable and an empty one both give an empty string.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Runs `command` and waits for it; its exit status, or nothing when it did
// not start or did not end.
std::optional<DWORD> run(std::wstring command, DWORD milliseconds = 180000) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no program name given, Windows takes the first quoted part of the command line as the
    // program. The call may write into that buffer, which is why `command` is taken by value.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return std::nullopt;
    // Closes the process handle on every return below; the thread handle is not needed and is
    // closed at once.
    UniqueHandle owner(process.hProcess);
    CloseHandle(process.hThread);
    // The default limit is 180000 ms, three minutes. A process that runs over it is ended, and the
    // caller gets nothing instead of the status 99, so a hang cannot be taken for an exit code.
    if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return status;
}

// msiexec with `arguments`, silent unless they say otherwise.
std::optional<DWORD> msiexec(const std::wstring& arguments) {
    // The full path of the system's msiexec is used, so the search path has no say in which one
    // runs.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return run(L"\"" + std::wstring(system) + L"\\msiexec.exe\" " + arguments);
}

// Builds the common silent form. `target` may be a package's path or a product code, as msiexec
// takes both. Action /i with ALLUSERS=1 gives: /i "package" /qn ALLUSERS=1.
std::optional<DWORD> msiexec(const wchar_t* action, const std::wstring& target, const std::wstring& options = L"") {
    return msiexec(std::wstring(action) + L" \"" + target + L"\" /qn" + (options.empty() ? L"" : L" " + options));
}

std::wstring read_text(HKEY key, const wchar_t* name) {
    wchar_t value[1024] = {};
    // One character is held back, because the registry does not promise that a stored string ends
    // in a null. The buffer starts as zeros, so at most 1023 characters are read and a terminator
    // always follows.
    DWORD bytes = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    // A missing value, one too long for the buffer and one that is not text all give an empty
    // string. Variables in an expandable string are left as written.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return value;
}

// Asks whether the value exists, whatever its type or data: a value holding 0 counts as present.
bool has_value(HKEY key, const wchar_t* name) {
    return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// `view` picks the 64-bit or the 32-bit half of the registry; 0 leaves the default for this
// process.
bool key_exists(HKEY root, const wchar_t* path, REGSAM view = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The icon the installed-programs list shows for a product: Windows Installer
// keeps it in its own product record, not in the list's entry.
std::wstring product_icon(const std::wstring& product_code) {
    wchar_t path[MAX_PATH] = {};
    // Counted in characters, with room for the terminator.
    DWORD length = MAX_PATH;
    // Any failure, such as a product that is not installed or has no icon, gives an empty string,
    // which then fails the caller's check that the icon is a file.
    if (MsiGetProductInfoW(product_code.c_str(), INSTALLPROPERTY_PRODUCTICON, path, &length) != ERROR_SUCCESS)
        return {};
    return path;
}

// An entry of the installed-programs list.
struct Entry {
    std::wstring product_code;  // the key's name
    // Each is empty when its value is missing.
    std::wstring name, publisher, version, icon;
    bool no_repair = false;  // the list offers no repair
};

// Every entry named KORVENA, per user and per machine (Wine's installer
// writes per-user products' entries per machine), in both registry views.
std::vector<Entry> korvena_entries() {
    std::vector<Entry> entries;
    // The order matters when a product is listed in several places: the entry found first is kept.
    const std::pair<HKEY, REGSAM> places[] = {{HKEY_CURRENT_USER, 0},
                                              {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                                              {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
    for (const auto& [root, view] : places) {
        HKEY list = nullptr;
        // A list that does not exist is normal, for instance when the user has no products of
        // their own.
        if (RegOpenKeyExW(root, uninstall_key, 0, KEY_READ | view, &list) != ERROR_SUCCESS) continue;
        shell::win32::UniqueKey owner(list);
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            // Set again on each turn, because the call replaces it with the length of the name it
            // found.
            DWORD length = 256;
            // Leaves the loop at the end of the list, and on any other error too, so the loop
            // always ends.
            if (RegEnumKeyExW(list, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            HKEY item = nullptr;
            if (RegOpenKeyExW(list, name, 0, KEY_READ | view, &item) != ERROR_SUCCESS) continue;
            shell::win32::UniqueKey item_owner(item);
            // Filled by position, so the values must follow the order of the fields in Entry.
            Entry entry{name,
                        read_text(item, L"DisplayName"),
                        read_text(item, L"Publisher"),
                        read_text(item, L"DisplayVersion"),
                        product_icon(name),
                        has_value(item, L"NoRepair")};
            bool seen = false;
            // Entries are the same when their product codes are, since one product can turn up in
            // more than one place. The tests count entries, and without this a single installation
            // could count as two.
            for (const Entry& other : entries) seen = seen || other.product_code == entry.product_code;
            if (entry.name == L"KORVENA" && !seen) entries.push_back(entry);
        }
    }
    return entries;
}

// What a shortcut file says.
struct Shortcut {
    // As stored in the shortcut, which may spell the path differently from the test; compare it
    // with `fs::equivalent`.
    fs::path target;
    fs::path icon;
    std::optional<std::wstring> app_user_model_id;  // nothing where the shell link has no property store
};

// Gives nothing when the shortcut cannot be loaded or its target cannot be read. COM must be
// initialised on the calling thread, which the fixture's SetUp does.
std::optional<Shortcut> read_shortcut(const fs::path& file) {
    shell::win32::ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.put()))))
        return std::nullopt;
    shell::win32::ComPtr<IPersistFile> persist;
    // One shell link object serves both interfaces: IPersistFile loads the file into it, and
    // IShellLinkW then reads what was loaded.
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put())))) return std::nullopt;
    if (FAILED(persist->Load(file.c_str(), STGM_READ))) return std::nullopt;

    Shortcut shortcut;
    wchar_t path[MAX_PATH] = {};
    // Asks for the path as stored, without expanding variables in it.
    if (FAILED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) return std::nullopt;
    shortcut.target = path;
    int index = 0;
    wchar_t icon[MAX_PATH] = {};
    // A missing icon does not fail the read; `icon` stays empty and the caller's check reports it.
    // The index is required by the call but not used.
    if (SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index))) shortcut.icon = icon;

    shell::win32::ComPtr<IPropertyStore> store;
    // An object without a property store is accepted, and the ID then stays unset.
    if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.put())))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        // A property that is absent can still be a success with an empty value, so the type is
        // checked before the string is used.
        if (SUCCEEDED(store->GetValue(app_user_model_id, &value)) && value.vt == VT_LPWSTR)
            shortcut.app_user_model_id = value.pwszVal;
        // Frees the string the value holds, which has been copied by now.
        PropVariantClear(&value);
    }
    return shortcut;
}

// The rows that `query` selects from the package's tables, each field as text.
std::vector<std::vector<std::wstring>> package_rows(const fs::path& package, const wchar_t* query) {
    // Returned empty both when a step fails and when nothing matches, so callers should look for a
    // row they expect and not take an empty result as proof.
    std::vector<std::vector<std::wstring>> rows;
    MSIHANDLE database = 0;
    if (MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS) return rows;
    // Closes the handle when the function returns, by whichever path.
    PMSIHANDLE database_owner(database);
    MSIHANDLE view = 0;
    if (MsiDatabaseOpenViewW(database, query, &view) != ERROR_SUCCESS) return rows;
    PMSIHANDLE view_owner(view);
    if (MsiViewExecute(view, 0) != ERROR_SUCCESS) return rows;
    MSIHANDLE record = 0;
    // Each fetch makes a new record handle; the owner inside the loop closes it before the next
    // one.
    while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
        PMSIHANDLE record_owner(record);
        std::vector<std::wstring> row;
        // Fields of an installer record are numbered from 1, in the order of the columns in the
        // query.
        for (unsigned field = 1; field <= MsiRecordGetFieldCount(record); ++field) {
            wchar_t text[1024] = {};
            DWORD length = 1024;
            // Text that does not fit is cut at 1023 characters, so a longer one would not compare
            // equal to its expected row.
            MsiRecordGetStringW(record, field, text, &length);
            row.emplace_back(text);
        }
        rows.push_back(row);
    }
    MsiViewClose(view);
    return rows;
}

// Whether an installation log mentions `text` (msiexec writes it in the
// system's ANSI code page or in UTF-16, depending on the options).
bool log_mentions(const fs::path& log, std::string_view text) {
    const std::string bytes = wintest::read_file(log);
    if (bytes.find(text) != std::string::npos) return true;
    std::string wide;
    // Puts a zero byte after each character, which is UTF-16 in little-endian order for ASCII:
    // "AB" becomes 41 00 42 00. Text outside ASCII would not be found this way.
    for (char c : text) wide += {c, '\0'};
    return bytes.find(wide) != std::string::npos;
}

// The first visible dialog on the screen whose message mentions `text`.
std::optional<wintest::MessageBoxSeen> dialog_mentioning(const std::wstring& text) {
    std::vector<DWORD> processes;
    // Only collects process IDs; the boxes are read after the enumeration. The callback cannot
    // capture, so the vector reaches it through the LPARAM.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t type[64] = {};
            GetClassNameW(window, type, 64);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // #32770 is the window class of the system's standard dialogs, message boxes among
            // them.
            if (std::wstring(type) == L"#32770" && IsWindowVisible(window))
                reinterpret_cast<std::vector<DWORD>*>(data)->push_back(owner);
            // TRUE goes on to the next window; FALSE would end the enumeration early.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&processes));
    for (DWORD process : processes) {
        auto seen = wintest::find_message_box(process);
        // A process with some other dialog open is passed over, so an unrelated box does not end
        // the search.
        if (seen && seen->text.find(text) != std::wstring::npos) return seen;
    }
    return std::nullopt;
}

// Starts the installed program, waits for its window on the stand-in runtime
// and closes it; the program's exit status, or nothing when it did not start.
std::optional<DWORD> run_installed(const fs::path& program) {
    wintest::RuntimeRecords runtime;
    if (!runtime.set_standin()) return std::nullopt;
    // Made before the program starts, so its first navigation cannot be missed.
    wintest::FirstNavigation ready;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program.wstring() + L"\"";
    // Runs in the program's own folder, so a file written by relative path lands there and shows
    // up when a test compares that folder before and after.
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        program.parent_path().c_str(), &startup, &process))
        return std::nullopt;
    UniqueHandle owner(process.hProcess);
    CloseHandle(process.hThread);
    // An EXPECT and not an ASSERT, so that a failure still goes on to close the program below.
    EXPECT_TRUE(ready.wait()) << "the installed program's window got no web view";
    HWND window = nullptr;
    EXPECT_TRUE(wintest::wait_until([&] {
        window = FindWindowW(L"shell-window", L"KORVENA");
        // The window exists before it is shown, so being found is not enough. The handle is kept
        // either way, and a window that never became visible still gets its WM_CLOSE.
        return window != nullptr && IsWindowVisible(window);
    })) << "the installed program shows no window";
    if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        return std::nullopt;
    }
    // Starts as a failure, so a status that could not be read is not taken for success.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    return status;
}

// The files in a folder and below it.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto& item : fs::recursive_directory_iterator(folder, error))
        if (item.is_regular_file()) files.push_back(item.path());
    // The order of a directory walk is not specified, and callers compare two lists directly.
    std::sort(files.begin(), files.end());
    return files;
}

// What a run of the program leaves in the user's profile, put aside for a
// test and put back when it ends.
class UserData {
public:
    // Reads the state file before the test can change it. `saved_` stays empty when there was
    // none, which tells the destructor to remove the file instead of writing it back. Make this
    // object before the first step that touches the state.
    UserData(fs::path state, fs::path engine_data) : state_(std::move(state)), engine_data_(std::move(engine_data)) {
        if (fs::exists(state_)) saved_ = wintest::read_file(state_);
    }
    ~UserData() {
        // Errors go into a variable, because an exception leaving a destructor would end the test
        // program.
        std::error_code error;
        if (saved_) {
            std::ofstream(state_, std::ios::binary) << *saved_;
        } else {
            fs::remove(state_, error);
        }
        fs::remove_all(engine_data_.parent_path(), error);
    }
    // A copy would put the state back a second time, possibly over a later test's.
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    // Writes the state and engine files as a run leaves them.
    void write(const std::string& state, const std::string& engine) const {
        fs::create_directories(state_.parent_path());
        fs::create_directories(engine_data_.parent_path());
        std::ofstream(state_, std::ios::binary) << state;
        std::ofstream(engine_data_, std::ios::binary) << engine;
    }
    // A file that is already absent is no error.
    void remove_state() const {
        std::error_code error;
        fs::remove(state_, error);
    }

private:
    fs::path state_, engine_data_;
    std::optional<std::string> saved_;
};

constexpr std::string_view runtime_page = "developer.microsoft.com/microsoft-edge/webview2/";

// Every test starts with no KORVENA installed and ends the same way. The tests share the machine's
// real registry and folders, so they must not run at the same time as each other.
class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed by `read_shortcut`. Already being initialised also counts as success, and either
        // way TearDown makes the matching call.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        package_ = wintest::host_path("KORVENA_MSI");
        older_package_ = wintest::host_path("KORVENA_MSI_OLDER");
        ASSERT_TRUE(fs::exists(package_)) << "no package: " << to_utf8(package_.wstring());
        ASSERT_TRUE(fs::exists(older_package_)) << "no older package: " << to_utf8(older_package_.wstring());
        // The expected versions come from the environment, as the package paths do, so they must
        // describe the same two packages.
        version_ = shell::win32::to_wide(environment("KORVENA_VERSION"));
        older_version_ = shell::win32::to_wide(environment("KORVENA_OLDER_VERSION"));
        local_ = known_folder(FOLDERID_LocalAppData);
        roaming_ = known_folder(FOLDERID_RoamingAppData);
        ASSERT_FALSE(local_.empty());
        ASSERT_FALSE(roaming_.empty());
        user_folder_ = local_ / L"Programs" / L"KORVENA";
        machine_folder_ = known_folder(FOLDERID_ProgramFiles) / L"KORVENA";
        user_shortcut_ = known_folder(FOLDERID_Programs) / L"KORVENA.lnk";
        machine_shortcut_ = known_folder(FOLDERID_CommonPrograms) / L"KORVENA.lnk";
        // A failed lookup gives an empty path, and joining that with KORVENA leaves just KORVENA,
        // a relative path. This stops the test before it could look in the current folder.
        ASSERT_NE(machine_folder_, fs::path(L"KORVENA"));
        // Clears what an interrupted earlier run left, and the next line makes sure that it
        // worked.
        remove_installed();
        ASSERT_TRUE(korvena_entries().empty()) << "KORVENA is installed and does not uninstall";
    }
    void TearDown() override {
        // Runs after a failed test as well, so its installation does not reach the next one.
        remove_installed();
        CoUninitialize();
    }

    // Goes through a finished list, so entries that vanish during the loop do not disturb it. Exit
    // statuses are not looked at here; callers check what is left.
    static void remove_installed() {
        for (const Entry& entry : korvena_entries()) msiexec(L"/x", entry.product_code);
    }

    // The object is built directly in the caller's variable, which works although UserData cannot
    // be copied.
    [[nodiscard]] UserData user_data() const {
        return UserData(roaming_ / L"com.korvena.desktop" / L".window-state.json",
                        local_ / L"com.korvena.desktop" / L"EBWebView" / L"Local State");
    }

    fs::path package_, older_package_, local_, roaming_;
    std::wstring version_, older_version_;
    fs::path user_folder_, machine_folder_, user_shortcut_, machine_shortcut_;
};

// The default installation, with no ALLUSERS given, has to stay inside the user's profile; the
// checks on the machine's folders show that nothing went there as well.
TEST_F(Installer, InstallsPerUserWithAShortcutAndAnEntryAndTheProgramStarts) {
    ASSERT_EQ(msiexec(L"/i", package_.wstring()), 0u);

    const fs::path program = user_folder_ / L"KORVENA.exe";
    EXPECT_TRUE(fs::is_regular_file(program)) << to_utf8(program.wstring());
    EXPECT_FALSE(fs::exists(machine_folder_)) << "a per-user install wrote into Program Files";
    EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, L"Software\\Korvena\\KORVENA"));

    ASSERT_TRUE(fs::exists(user_shortcut_)) << to_utf8(user_shortcut_.wstring());
    EXPECT_FALSE(fs::exists(machine_shortcut_));
    auto shortcut = read_shortcut(user_shortcut_);
    ASSERT_TRUE(shortcut.has_value()) << "the shortcut does not load";
    // Compares the files themselves and not the spelling of the paths, which may differ in case or
    // in short names.
    EXPECT_TRUE(fs::equivalent(shortcut->target, program)) << to_utf8(shortcut->target.wstring());
    EXPECT_TRUE(fs::is_regular_file(shortcut->icon)) << "icon: " << to_utf8(shortcut->icon.wstring());
    // Windows Installer writes this table's values into the shortcut's property store.
    using Row = std::vector<std::wstring>;
    // Read from the package's own table, so the ID is checked even where the installed shortcut
    // has no property store.
    EXPECT_EQ(package_rows(package_, L"SELECT `Shortcut_`, `PropertyKey`, `PropVariantValue` FROM `MsiShortcutProperty`"),
              (std::vector<Row>{{L"AtalhoMenuIniciar", L"System.AppUserModel.ID", L"com.korvena.desktop"}}));
    if (shortcut->app_user_model_id) {
        EXPECT_EQ(*shortcut->app_user_model_id, L"com.korvena.desktop");
    } else {
        std::printf("note: this Wine's shortcut has no property store to read the AppUserModelID from\n");
    }

    auto entries = korvena_entries();
    // Must stop on failure, as the lines below read the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].publisher, L"Korvena");
    EXPECT_EQ(entries[0].version, version_);
    EXPECT_TRUE(fs::is_regular_file(entries[0].icon)) << "product icon: " << to_utf8(entries[0].icon);
    EXPECT_FALSE(entries[0].no_repair) << "the installed-programs list offers no repair";

    // The installed copy starts and opens its window on the stand-in runtime.
    EXPECT_EQ(run_installed(program), 0u);
}

TEST_F(Installer, InstallsForEveryUserIntoProgramFilesAndUninstallsSilently) {
    // Without elevation ALLUSERS=1 is refused, saying why (Wine's installer is
    // always privileged, so the row is what is read).
    using Row = std::vector<std::wstring>;
    const auto conditions = package_rows(package_, L"SELECT `Condition`, `Description` FROM `LaunchCondition`");
    // Looks for one row among those of the table, so other launch conditions may be added freely.
    EXPECT_NE(std::find(conditions.begin(), conditions.end(),
                        Row{L"Installed OR Privileged OR ALLUSERS <> 1",
                            L"A instalação do KORVENA para todos os usuários (ALLUSERS=1) precisa de direitos de "
                            L"administrador: execute o msiexec em um prompt elevado ou pela ferramenta de implantação."}),
              conditions.end());

    UserData data = user_data();
    // With the old state gone, a state file found later can only come from the run in this test.
    // It is removed after `data` has saved it.
    data.remove_state();
    ASSERT_EQ(msiexec(L"/i", package_.wstring(), L"ALLUSERS=1"), 0u);

    const fs::path program = machine_folder_ / L"KORVENA.exe";
    ASSERT_TRUE(fs::is_regular_file(program)) << to_utf8(program.wstring());
    EXPECT_TRUE(fs::is_regular_file(machine_folder_ / L"WebView2Loader.dll"));
    EXPECT_FALSE(fs::exists(user_folder_)) << "a per-machine install wrote into the user's profile";
    // Windows Installer resolves ProgramMenuFolder to the all-users Start menu
    // for a per-machine installation; Wine's resolves it to the user's always.
    const fs::path shortcut_file = running_on_wine() ? user_shortcut_ : machine_shortcut_;
    if (running_on_wine()) std::printf("note: Wine puts a per-machine shortcut in the user's Start menu\n");
    ASSERT_TRUE(fs::exists(shortcut_file)) << "no shortcut: " << to_utf8(shortcut_file.wstring());
    auto shortcut = read_shortcut(shortcut_file);
    ASSERT_TRUE(shortcut.has_value());
    EXPECT_TRUE(fs::equivalent(shortcut->target, program)) << to_utf8(shortcut->target.wstring());
    // Asks for the 64-bit view by name, so the answer does not depend on how the test itself was
    // built.
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, L"Software\\Korvena\\KORVENA", KEY_WOW64_64KEY))
        << "the package's registry values are not the machine's";
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"Software\\Korvena\\KORVENA"));
    auto entries = korvena_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, version_);
    EXPECT_FALSE(entries[0].no_repair);

    // Run from Program Files, the program keeps its window state in the user's profile.
    const auto installed = files_in(machine_folder_);
    EXPECT_EQ(run_installed(program), 0u);
    EXPECT_TRUE(fs::exists(roaming_ / L"com.korvena.desktop" / L".window-state.json"))
        << "no window state in the user's profile";
    // Compares the lists of paths, so it notices files added or removed, not changed contents.
    EXPECT_EQ(files_in(machine_folder_), installed) << "the program wrote into its installed folder";

    // Uninstalls by the package's path, where the fixture uses the product code.
    ASSERT_EQ(msiexec(L"/x", package_.wstring()), 0u);
    EXPECT_FALSE(fs::exists(machine_folder_)) << "the program's folder is left";
    EXPECT_FALSE(fs::exists(shortcut_file)) << "the shortcut is left";
    EXPECT_TRUE(korvena_entries().empty()) << "the entry is left";
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, L"Software\\Korvena\\KORVENA", KEY_WOW64_64KEY));
}

TEST_F(Installer, UpgradingFromALowerVersionReplacesItAndKeepsTheUsersState) {
    // Comes before the first installation and puts the user's state back when the test ends.
    UserData data = user_data();
    ASSERT_EQ(msiexec(L"/i", older_package_.wstring()), 0u);
    ASSERT_EQ(korvena_entries().size(), 1u);
    // Shows that the older package put this file there; without it, its absence after the upgrade
    // would prove nothing.
    ASSERT_TRUE(fs::exists(user_folder_ / L"only-in-older.txt"));
    // The window state and the engine's data (the signed-in session) of a run in between.
    const std::string state = R"({"principal":{"width":1366,"height":700,"maximized":false}})";
    data.write(state, R"({"sessao":"aberta"})");

    ASSERT_EQ(msiexec(L"/i", package_.wstring()), 0u);

    auto entries = korvena_entries();
    ASSERT_EQ(entries.size(), 1u) << "both versions are listed";
    EXPECT_EQ(entries[0].version, version_);
    // This file holds the version of the package it came from, so it tells new files from old ones
    // even if the registry entry is right.
    EXPECT_EQ(wintest::read_file(user_folder_ / L"package-version.txt"), to_utf8(version_)) << "the files are the old ones";
    EXPECT_FALSE(fs::exists(user_folder_ / L"only-in-older.txt")) << "a file of the old version is left";
    EXPECT_TRUE(fs::is_regular_file(user_folder_ / L"KORVENA.exe"));
    EXPECT_TRUE(fs::exists(user_shortcut_));
    // Compared byte for byte with what was written before the upgrade.
    EXPECT_EQ(wintest::read_file(roaming_ / L"com.korvena.desktop" / L".window-state.json"), state);
    EXPECT_EQ(wintest::read_file(local_ / L"com.korvena.desktop" / L"EBWebView" / L"Local State"),
              R"({"sessao":"aberta"})");
}

TEST_F(Installer, ALowerVersionIsRefusedOverANewerOne) {
    ASSERT_EQ(msiexec(L"/i", package_.wstring()), 0u);
    const fs::path log = fs::temp_directory_path() / L"korvena-downgrade.log";
    // /l*v writes a full log, read below to see why the installation stopped.
    auto older = msiexec(L"/i", older_package_.wstring(), L"/l*v \"" + log.wstring() + L"\"");
    // No status means that msiexec did not start or did not end, which is not a refusal; the next
    // line also needs the value.
    ASSERT_TRUE(older.has_value());
    EXPECT_NE(*older, 0u);

    auto entries = korvena_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, version_);
    EXPECT_EQ(wintest::read_file(user_folder_ / L"package-version.txt"), to_utf8(version_));
    // The refusal, in Portuguese, as the launch condition that stops it.
    using Row = std::vector<std::wstring>;
    const auto conditions = package_rows(older_package_, L"SELECT `Condition`, `Description` FROM `LaunchCondition`");
    EXPECT_NE(std::find(conditions.begin(), conditions.end(),
                        Row{L"NOT WIX_DOWNGRADE_DETECTED", L"Uma versão mais nova do KORVENA já está instalada."}),
              conditions.end());
    // A nonzero status could have any cause; the property's name in the log ties the failure to
    // the version check.
    EXPECT_TRUE(log_mentions(log, "WIX_DOWNGRADE_DETECTED")) << "the log shows no newer version found";
    fs::remove(log);
}

// A repair puts back a file that something deleted, per user and per machine,
// through a full reinstall and through the same package installed again. The
// reinstall is asked for with the REINSTALL and REINSTALLMODE properties that
// `msiexec /fa` stands for: Wine's msiexec has no /f.
TEST_F(Installer, ARepairPutsBackADeletedLoader) {
    const std::string published = wintest::read_file(wintest::host_path("KORVENA_WEBVIEW2_LOADER"));
    // An empty result would mean that the reference file was not read, and nothing could then be
    // compared with it.
    ASSERT_FALSE(published.empty());
    struct Case {
        const wchar_t* context;  // msiexec options of the installation
        bool same_package;       // repaired by installing the package again, else as /fa does
    };
    // Both contexts with both ways of repairing, four installations in all.
    for (const Case& c : {Case{L"", false}, Case{L"", true}, Case{L"ALLUSERS=1", false}, Case{L"ALLUSERS=1", true}}) {
        SCOPED_TRACE(to_utf8(std::wstring(c.context) + (c.same_package ? L" /i again" : L" /fa")));
        const fs::path folder = std::wstring(c.context).empty() ? user_folder_ : machine_folder_;
        ASSERT_EQ(msiexec(L"/i", package_.wstring(), c.context), 0u);
        ASSERT_EQ(korvena_entries().size(), 1u);
        // The removal returns true only when the file was there, so this also shows that the
        // installation had put it in place.
        ASSERT_TRUE(fs::remove(folder / L"WebView2Loader.dll"));

        // REINSTALL=ALL takes in every feature. The letters of the mode stand for all files
        // whatever their version (a), the machine's and the user's registry values (m, u) and the
        // shortcuts (s).
        EXPECT_EQ(msiexec(L"/i", package_.wstring(), c.same_package ? L"" : L"REINSTALL=ALL REINSTALLMODE=amus"), 0u);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binary files.
        EXPECT_TRUE(wintest::read_file(folder / L"WebView2Loader.dll") == published) << "the loader is not back";
        EXPECT_EQ(korvena_entries().size(), 1u);
        // The next case needs a machine without the product, and this also shows that a repaired
        // installation can still be removed.
        remove_installed();
        EXPECT_FALSE(fs::exists(folder)) << "the repaired installation does not uninstall";
    }
}

// With no WebView2 runtime registered for the machine (32-bit view) or the
// user, the installer says so, with Microsoft's page, and installs all the same.
TEST_F(Installer, SaysWhenNoRuntimeIsRegisteredAndInstallsAllTheSame) {
    using Scope = wintest::RuntimeRecords::Scope;
    // `version` is used only when `scope` is set; `notice` is whether the log must mention the
    // runtime's page.
    struct Case {
        const char* name;
        std::optional<Scope> scope;  // where a runtime is registered, if anywhere
        const wchar_t* version;
        bool notice;
    };
    const Case cases[] = {
        {"none registered", std::nullopt, L"", true},
        {"per user", Scope::user, L"131.0.2903.70", false},
        {"per machine", Scope::machine, L"131.0.2903.70", false},
        {"per machine, uninstalled (0.0.0.0)", Scope::machine, L"0.0.0.0", true},
    };
    const fs::path log = fs::temp_directory_path() / L"korvena-runtime.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case has its own records and none are made when no
        // scope is given.
        std::optional<wintest::RuntimeRecords> records;
        if (c.scope) {
            records.emplace(*c.scope);
            ASSERT_TRUE(records->client().set(L"pv", c.version));
        }
        ASSERT_EQ(msiexec(L"/i", package_.wstring(), L"/l*v \"" + log.wstring() + L"\""), 0u);
        // Checked both ways: the notice must appear when it is due and be absent when a runtime is
        // registered.
        EXPECT_EQ(log_mentions(log, runtime_page), c.notice);
        EXPECT_TRUE(fs::exists(user_folder_ / L"KORVENA.exe"));
        remove_installed();
    }
    fs::remove(log);

    // With an interface, the notice is a box with one OK button; the installation then goes on.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // /qb shows a basic interface, where the /qn used elsewhere shows none and would suppress the
    // box. The process is started directly and not through `run`, which would wait for an end that
    // comes only after the button is pressed.
    std::wstring command = L"\"" + std::wstring(system) + L"\\msiexec.exe\" /i \"" + package_.wstring() + L"\" /qb";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    UniqueHandle owner(process.hProcess);
    CloseHandle(process.hThread);
    std::optional<wintest::MessageBoxSeen> notice;
    // The condition also stores the box it found, so `notice` holds a value whenever `shown` is
    // true.
    const bool shown = wintest::wait_until([&] { return (notice = dialog_mentioning(L"WebView2 Runtime")).has_value(); },
                                           std::chrono::seconds(120));
    if (shown) {
        EXPECT_NE(notice->text.find(L"O KORVENA será instalado"), std::wstring::npos) << to_utf8(notice->text);
        EXPECT_NE(notice->text.find(shell::win32::to_wide(runtime_page)), std::wstring::npos) << to_utf8(notice->text);
        // Must stop on failure, since the next line uses the first button.
        ASSERT_EQ(notice->buttons.size(), 1u);
        // Presses OK as a user would; the installer waits behind the box until then.
        SendMessageW(notice->buttons[0], BM_CLICK, 0, 0);
    } else {
        // Ends an installer that never showed the box before the ASSERT below leaves the test, so
        // it does not keep running into the next one.
        TerminateProcess(process.hProcess, 99);
    }
    ASSERT_TRUE(shown) << "no notice on screen";
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 180000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Starts as a failure, so it is 0 only if the installer reported that.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(fs::exists(user_folder_ / L"KORVENA.exe"));
}

TEST_F(Installer, UninstallRemovesWhatItInstalledAndLeavesTheUsersData) {
    UserData data = user_data();
    const std::string state = R"({"principal":{"width":1366}})";
    // Written before the installation, so both installing and uninstalling have the chance to
    // disturb it.
    data.write(state, "{}");

    ASSERT_EQ(msiexec(L"/i", package_.wstring()), 0u);
    // Without this, the check that the folder is gone would also pass if nothing had been
    // installed.
    ASSERT_TRUE(fs::exists(user_folder_ / L"KORVENA.exe"));
    ASSERT_EQ(msiexec(L"/x", package_.wstring()), 0u);

    EXPECT_FALSE(fs::exists(user_folder_)) << "the program's folder is left";
    EXPECT_FALSE(fs::exists(user_shortcut_)) << "the shortcut is left";
    EXPECT_TRUE(korvena_entries().empty()) << "the entry is left";
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"Software\\Korvena\\KORVENA")) << "the package's registry values are left";

    // The contents are compared, so a file that was emptied or written anew fails as well as one
    // that was deleted.
    EXPECT_EQ(wintest::read_file(roaming_ / L"com.korvena.desktop" / L".window-state.json"), state);
    EXPECT_EQ(wintest::read_file(local_ / L"com.korvena.desktop" / L"EBWebView" / L"Local State"), "{}");
}

}  // namespace
