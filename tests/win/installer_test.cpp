// The Windows package under Wine's msiexec: what a per-user install puts on
// the machine, what a newer package does to it, and what an uninstall takes
// away and leaves.
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <msi.h>
#include <msiquery.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>

#include <array>
#include <cstdio>
#include <fstream>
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
constexpr const wchar_t* uninstall_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

fs::path known_folder(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    shell::win32::UniqueCoTaskMem<wchar_t> path(raw);
    return SUCCEEDED(result) ? fs::path(path.get()) : fs::path();
}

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
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return std::nullopt;
    UniqueHandle owner(process.hProcess);
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return status;
}

std::optional<DWORD> msiexec(const wchar_t* action, const std::wstring& target) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return run(L"\"" + std::wstring(system) + L"\\msiexec.exe\" " + action + L" \"" + target + L"\" /qn");
}

std::wstring read_text(HKEY key, const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return value;
}

// The icon the installed-programs list shows for a product: Windows Installer
// keeps it in its own product record, not in the list's entry.
std::wstring product_icon(const std::wstring& product_code) {
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (MsiGetProductInfoW(product_code.c_str(), INSTALLPROPERTY_PRODUCTICON, path, &length) != ERROR_SUCCESS)
        return {};
    return path;
}

// An entry of the installed-programs list.
struct Entry {
    std::wstring product_code;  // the key's name
    std::wstring name, publisher, version, icon;
};

// Every entry named KORVENA, per user and per machine (Wine's installer
// writes per-user products' entries per machine), in both registry views.
std::vector<Entry> korvena_entries() {
    std::vector<Entry> entries;
    const std::pair<HKEY, REGSAM> places[] = {{HKEY_CURRENT_USER, 0},
                                              {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                                              {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
    for (const auto& [root, view] : places) {
        HKEY list = nullptr;
        if (RegOpenKeyExW(root, uninstall_key, 0, KEY_READ | view, &list) != ERROR_SUCCESS) continue;
        shell::win32::UniqueKey owner(list);
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(list, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            HKEY item = nullptr;
            if (RegOpenKeyExW(list, name, 0, KEY_READ | view, &item) != ERROR_SUCCESS) continue;
            shell::win32::UniqueKey item_owner(item);
            Entry entry{name, read_text(item, L"DisplayName"), read_text(item, L"Publisher"),
                        read_text(item, L"DisplayVersion"), product_icon(name)};
            bool seen = false;
            for (const Entry& other : entries) seen = seen || other.product_code == entry.product_code;
            if (entry.name == L"KORVENA" && !seen) entries.push_back(entry);
        }
    }
    return entries;
}

// What a shortcut file says.
struct Shortcut {
    fs::path target;
    fs::path icon;
    std::optional<std::wstring> app_user_model_id;  // nothing where the shell link has no property store
};

std::optional<Shortcut> read_shortcut(const fs::path& file) {
    shell::win32::ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.put()))))
        return std::nullopt;
    shell::win32::ComPtr<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put())))) return std::nullopt;
    if (FAILED(persist->Load(file.c_str(), STGM_READ))) return std::nullopt;

    Shortcut shortcut;
    wchar_t path[MAX_PATH] = {};
    if (FAILED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) return std::nullopt;
    shortcut.target = path;
    int index = 0;
    wchar_t icon[MAX_PATH] = {};
    if (SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index))) shortcut.icon = icon;

    shell::win32::ComPtr<IPropertyStore> store;
    if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.put())))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(store->GetValue(app_user_model_id, &value)) && value.vt == VT_LPWSTR)
            shortcut.app_user_model_id = value.pwszVal;
        PropVariantClear(&value);
    }
    return shortcut;
}

// The rows of the package's MsiShortcutProperty table: shortcut, key, value.
std::vector<std::array<std::wstring, 3>> shortcut_properties(const fs::path& package) {
    std::vector<std::array<std::wstring, 3>> rows;
    MSIHANDLE database = 0;
    if (MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS) return rows;
    MSIHANDLE view = 0;
    if (MsiDatabaseOpenViewW(database, L"SELECT `Shortcut_`, `PropertyKey`, `PropVariantValue` FROM `MsiShortcutProperty`",
                             &view) == ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS) {
        MSIHANDLE record = 0;
        while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
            std::array<std::wstring, 3> row;
            for (unsigned field = 0; field < 3; ++field) {
                wchar_t text[256] = {};
                DWORD length = 256;
                MsiRecordGetStringW(record, field + 1, text, &length);
                row[field] = text;
            }
            rows.push_back(row);
            MsiCloseHandle(record);
        }
        MsiViewClose(view);
        MsiCloseHandle(view);
    }
    MsiCloseHandle(database);
    return rows;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        package_ = wintest::host_path("KORVENA_MSI");
        newer_package_ = wintest::host_path("KORVENA_MSI_NEWER");
        ASSERT_TRUE(fs::exists(package_)) << "no package: " << to_utf8(package_.wstring());
        ASSERT_TRUE(fs::exists(newer_package_)) << "no newer package: " << to_utf8(newer_package_.wstring());
        local_ = known_folder(FOLDERID_LocalAppData);
        roaming_ = known_folder(FOLDERID_RoamingAppData);
        ASSERT_FALSE(local_.empty());
        ASSERT_FALSE(roaming_.empty());
        program_folder_ = local_ / L"Programs" / L"KORVENA";
        shortcut_ = known_folder(FOLDERID_Programs) / L"KORVENA.lnk";
        remove_installed();
        ASSERT_TRUE(korvena_entries().empty()) << "KORVENA is installed and does not uninstall";
    }
    void TearDown() override {
        remove_installed();
        CoUninitialize();
    }

    static void remove_installed() {
        for (const Entry& entry : korvena_entries()) msiexec(L"/x", entry.product_code);
    }

    fs::path package_, newer_package_, local_, roaming_, program_folder_, shortcut_;
};

TEST_F(Installer, InstallsPerUserWithAShortcutAndAnEntryAndTheProgramStarts) {
    ASSERT_EQ(msiexec(L"/i", package_.wstring()), 0u);

    const fs::path program = program_folder_ / L"KORVENA.exe";
    EXPECT_TRUE(fs::is_regular_file(program)) << to_utf8(program.wstring());

    ASSERT_TRUE(fs::exists(shortcut_)) << to_utf8(shortcut_.wstring());
    auto shortcut = read_shortcut(shortcut_);
    ASSERT_TRUE(shortcut.has_value()) << "the shortcut does not load";
    EXPECT_TRUE(fs::equivalent(shortcut->target, program)) << to_utf8(shortcut->target.wstring());
    EXPECT_TRUE(fs::is_regular_file(shortcut->icon)) << "icon: " << to_utf8(shortcut->icon.wstring());
    // Windows Installer writes this table's values into the shortcut's property store.
    using Row = std::array<std::wstring, 3>;
    EXPECT_EQ(shortcut_properties(package_),
              (std::vector<Row>{{L"AtalhoMenuIniciar", L"System.AppUserModel.ID", L"com.korvena.desktop"}}));
    if (shortcut->app_user_model_id) {
        EXPECT_EQ(*shortcut->app_user_model_id, L"com.korvena.desktop");
    } else {
        std::printf("note: this Wine's shortcut has no property store to read the AppUserModelID from\n");
    }

    auto entries = korvena_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].publisher, L"Korvena");
    EXPECT_EQ(entries[0].version, shell::win32::to_wide(environment("KORVENA_VERSION")));
    EXPECT_TRUE(fs::is_regular_file(entries[0].icon)) << "product icon: " << to_utf8(entries[0].icon);

    // The installed copy starts and opens its window on the stand-in runtime.
    wintest::RuntimeRecords runtime;
    ASSERT_TRUE(runtime.set_standin());
    wintest::FirstNavigation ready;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program.wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               program_folder_.c_str(), &startup, &process));
    UniqueHandle owner(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_TRUE(ready.wait()) << "the installed program's window got no web view";
    HWND window = nullptr;
    ASSERT_TRUE(wintest::wait_until([&] {
        window = FindWindowW(L"shell-window", L"KORVENA");
        return window != nullptr && IsWindowVisible(window);
    })) << "the installed program shows no window";
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u);
}

TEST_F(Installer, ANewerPackageReplacesTheInstalledOne) {
    ASSERT_EQ(msiexec(L"/i", package_.wstring()), 0u);
    ASSERT_EQ(korvena_entries().size(), 1u);
    ASSERT_EQ(msiexec(L"/i", newer_package_.wstring()), 0u);

    auto entries = korvena_entries();
    ASSERT_EQ(entries.size(), 1u) << "both versions are listed";
    EXPECT_EQ(entries[0].version, shell::win32::to_wide(environment("KORVENA_NEWER_VERSION")));
    EXPECT_TRUE(fs::is_regular_file(program_folder_ / L"KORVENA.exe"));
    EXPECT_TRUE(fs::exists(shortcut_));

    // Installing the older one again is refused while the newer is there.
    auto older = msiexec(L"/i", package_.wstring());
    ASSERT_TRUE(older.has_value());
    EXPECT_NE(*older, 0u);
    EXPECT_EQ(korvena_entries().size(), 1u);
}

TEST_F(Installer, UninstallRemovesWhatItInstalledAndLeavesTheUsersData) {
    // The window-state file and the engine's data, as a run leaves them.
    const fs::path state = roaming_ / L"com.korvena.desktop" / L".window-state.json";
    const fs::path engine_data = local_ / L"com.korvena.desktop" / L"EBWebView" / L"Local State";
    const bool had_state = fs::exists(state);
    const std::string saved_state =
        had_state ? wintest::read_file(state) : std::string(R"({"principal":{"width":1366}})");
    fs::create_directories(state.parent_path());
    fs::create_directories(engine_data.parent_path());
    if (!had_state) std::ofstream(state, std::ios::binary) << saved_state;
    std::ofstream(engine_data, std::ios::binary) << "{}";

    ASSERT_EQ(msiexec(L"/i", package_.wstring()), 0u);
    ASSERT_TRUE(fs::exists(program_folder_ / L"KORVENA.exe"));
    ASSERT_EQ(msiexec(L"/x", package_.wstring()), 0u);

    EXPECT_FALSE(fs::exists(program_folder_)) << "the program's folder is left";
    EXPECT_FALSE(fs::exists(shortcut_)) << "the shortcut is left";
    EXPECT_TRUE(korvena_entries().empty()) << "the entry is left";
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Korvena\\KORVENA", 0, KEY_READ, &key), ERROR_SUCCESS)
        << "the package's registry values are left";
    if (key != nullptr) RegCloseKey(key);

    EXPECT_EQ(wintest::read_file(state), saved_state);
    EXPECT_EQ(wintest::read_file(engine_data), "{}");
    if (!had_state) fs::remove(state);
    fs::remove_all(local_ / L"com.korvena.desktop" / L"EBWebView");
}

}  // namespace
