// The executable's resources, read back with the Win32 resource API.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "shell/win32/platform.hpp"
#include "support.hpp"

namespace {

// Both the lookups in resource() and the language check on each resource use this one id, so a
// resource stored under another language fails the tests.
constexpr WORD english_us = 1033;

// KORVENA.exe, loaded for its resources only.
class Executable : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so the tests can use path_ and
    // module_ without checking them again.
    void SetUp() override {
        path_ = wintest::host_path("KORVENA_EXE");
        ASSERT_FALSE(path_.empty()) << "KORVENA_EXE is not set";
        // Loaded as data, the executable is mapped without running its code or resolving its
        // imports. The resource functions accept such a handle.
        module_.reset(LoadLibraryExW(path_.c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        ASSERT_NE(module_, nullptr) << "cannot load " << path_.string();
    }

    // Finds one resource in US English and returns a view of its bytes inside the mapped module,
    // not a copy. A resource that is not found or cannot be loaded gives an empty span, so callers
    // assert on emptiness or size before they read.
    std::span<const std::uint8_t> resource(LPCWSTR type, LPCWSTR name) {
        HRSRC found = FindResourceExW(module_.get(), type, name, english_us);
        if (found == nullptr) return {};
        HGLOBAL loaded = LoadResource(module_.get(), found);
        if (loaded == nullptr) return {};
        return {static_cast<const std::uint8_t*>(LockResource(loaded)), SizeofResource(module_.get(), found)};
    }

    // Kept beside the module because the version API and the PE header test open the file by its
    // path.
    std::filesystem::path path_;
    // Has to stay loaded as long as any span from resource() is in use, since those spans point
    // into its mapping.
    shell::win32::UniqueModule module_;
};

// Copies a value out with memcpy, so the offset need not be aligned for T. A read that would pass
// the end gives zero instead of failing; where zero is also the expected value, the size has to be
// asserted first, as the icon group test does.
template <class T>
T read(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// One node of a version resource: key, value bytes and children, in file order.
struct VersionNode {
    std::wstring key;
    // A view into the bytes given to the parser, so a node must not outlive the module they come
    // from.
    std::span<const std::uint8_t> value;
    // Decides the unit of the stored value length: 16-bit characters when true, bytes when false.
    bool text = false;
    std::vector<VersionNode> children;
};

// Rounds up to the next multiple of four and leaves multiples alone: 30 becomes 32, 32 stays 32.
std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Reads one node and, by recursion, its children. Three WORDs come first (total length, value
// length, type), then the key with its terminator, the value and the children, with padding to
// four bytes between them. Offsets count from the node's own start; this agrees with the
// resource's alignment because each child starts on a multiple of four.
VersionNode parse_version_node(std::span<const std::uint8_t> bytes) {
    VersionNode node;
    auto length = read<WORD>(bytes, 0);
    auto value_length = read<WORD>(bytes, 2);
    node.text = read<WORD>(bytes, 4) == 1;
    // Cuts the span to this node's length, so that the child loop stops at its end and does not
    // take the following siblings for children.
    bytes = bytes.first(std::min<std::size_t>(length, bytes.size()));
    std::size_t at = 6;
    while (at + 2 <= bytes.size() && read<wchar_t>(bytes, at) != L'\0') {
        node.key.push_back(read<wchar_t>(bytes, at));
        at += 2;
    }
    // Steps over the key's terminator and the padding. For the key FileVersion, eleven characters
    // move the offset from 6 to 28, the terminator takes it to 30, and the value starts at 32.
    at = align4(at + 2);
    // A text value of 1.0.1 with its terminator has a stored length of 6, which is 12 bytes.
    std::size_t value_bytes = node.text ? value_length * 2u : value_length;
    // Both the start and the length are clamped, because subspan past the end is undefined. A
    // value that claims too much is cut short, and one that starts past the end is empty.
    node.value = bytes.subspan(std::min(at, bytes.size()), std::min(value_bytes, bytes.size() - std::min(at, bytes.size())));
    at = align4(at + value_bytes);
    while (at + 6 <= bytes.size()) {
        auto child_length = read<WORD>(bytes, at);
        // A child of length zero would leave the offset where it is and the loop would not end.
        if (child_length == 0) break;
        // The child gets everything from its start onwards and trims that to its own length.
        node.children.push_back(parse_version_node(bytes.subspan(at)));
        at = align4(at + child_length);
    }
    return node;
}

// Drops the terminator, and any further zeros, that the value's stored length may include, so the
// result compares equal to a plain literal.
std::wstring text_of(const VersionNode& node) {
    std::wstring text(reinterpret_cast<const wchar_t*>(node.value.data()), node.value.size() / 2);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

TEST_F(Executable, FixedVersionPartMatches) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // The pointers that VerQueryValueW hands back point into this block, so it has to outlive
    // them.
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    ASSERT_EQ(fixed_size, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
    // Each DWORD packs two version parts, the first in its high word. 0x00010000 is 1 and 0, so
    // the two halves together give 1.0.1.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 0x00040004u);
    EXPECT_EQ(fixed->dwFileType, 1u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    // What the file's properties show, looked up as Windows does.
    const std::pair<const wchar_t*, const wchar_t*> shown[] = {
        {L"CompanyName", L"Korvena"},     {L"FileDescription", L"KORVENA"},
        {L"FileVersion", L"1.0.1"},       {L"ProductName", L"KORVENA"},
        {L"ProductVersion", L"1.0.1"},
    };
    for (const auto& [key, expected] : shown) {
        wchar_t* value = nullptr;
        UINT length = 0;
        // The table's name is the language and the code page in hexadecimal, 0000 and 04b0, the
        // same pair the next test reads from Translation.
        std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << shell::win32::to_utf8(key);
        EXPECT_EQ(std::wstring(value), expected) << shell::win32::to_utf8(key);
    }
}

// Walks the raw resource with the parser above instead of asking the version API, so that extra,
// missing or reordered entries show up too.
TEST_F(Executable, VersionStringsAndTranslationAreTheTables) {
    auto bytes = resource(RT_VERSION, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(bytes.empty()) << "no version resource 1 in language 1033";
    VersionNode root = parse_version_node(bytes);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    ASSERT_EQ(root.children.size(), 2u);

    const VersionNode& strings = root.children[0];
    EXPECT_EQ(strings.key, L"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    EXPECT_EQ(strings.children[0].key, L"000004b0");
    const std::pair<std::wstring, std::wstring> table[] = {
        {L"CompanyName", L"Korvena"},  {L"FileDescription", L"KORVENA"}, {L"FileVersion", L"1.0.1"},
        {L"LegalCopyright", L""},      {L"ProductName", L"KORVENA"},     {L"ProductVersion", L"1.0.1"},
    };
    const auto& rows = strings.children[0].children;
    // Has to be fatal: the loop indexes the table with the row number.
    ASSERT_EQ(rows.size(), std::size(table));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].key, table[i].first) << "row " << i;
        EXPECT_TRUE(rows[i].text);
        if (table[i].first == L"LegalCopyright")
            EXPECT_FALSE(text_of(rows[i]).empty());
        else
            EXPECT_EQ(text_of(rows[i]), table[i].second);
    }

    const VersionNode& variables = root.children[1];
    EXPECT_EQ(variables.key, L"VarFileInfo");
    ASSERT_EQ(variables.children.size(), 1u);
    EXPECT_EQ(variables.children[0].key, L"Translation");
    // Asserted before the reads, since the language is expected to be zero and a missing value
    // would read as zero as well.
    ASSERT_EQ(variables.children[0].value.size(), 4u);
    EXPECT_EQ(read<WORD>(variables.children[0].value, 0), 0x0000);
    EXPECT_EQ(read<WORD>(variables.children[0].value, 2), 0x04B0);
}

// The enumeration passes the caller's vector through as an integer. Returning TRUE asks for the
// next entry; FALSE would end the enumeration early.
BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
    reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
    return TRUE;
}

// A resource named by a string is recorded as the all-ones value, which is in no expected list, so
// it makes the comparison fail instead of being missed.
BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
    reinterpret_cast<std::vector<ULONG_PTR>*>(out)->push_back(
        IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : ~ULONG_PTR{0});
    return TRUE;
}

TEST_F(Executable, EachResourceTypeHoldsExactlyTheExpectedIdsInEnglishUs) {
    struct Row {
        LPCWSTR type;
        const char* name;
        std::vector<ULONG_PTR> ids;
    };
    const Row rows[] = {
        {RT_VERSION, "version", {1}},
        {RT_GROUP_ICON, "icon group", {32512}},
        {RT_ICON, "icon", {1, 2, 3, 4, 5, 6}},
        {RT_MANIFEST, "manifest", {1}},
    };
    for (const Row& row : rows) {
        std::vector<ULONG_PTR> ids;
        // The result is not checked: a failed enumeration leaves the list empty, and the
        // comparison below reports it.
        EnumResourceNamesW(module_.get(), row.type, collect_name, reinterpret_cast<LONG_PTR>(&ids));
        EXPECT_EQ(ids, row.ids) << row.name;
        for (ULONG_PTR id : ids) {
            std::vector<WORD> languages;
            EnumResourceLanguagesW(module_.get(), row.type, MAKEINTRESOURCEW(id), collect_language,
                                   reinterpret_cast<LONG_PTR>(&languages));
            EXPECT_EQ(languages, std::vector<WORD>{english_us}) << row.name << " " << id;
        }
    }
}

TEST_F(Executable, IconGroupListsSixPngImagesWithTheirExactSizes) {
    auto group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
    // A header of 6 bytes and six entries of 14 make 90. With the size fixed here, none of the
    // reads of the group below can run past its end.
    ASSERT_EQ(group.size(), 6u + 6u * 14u);
    EXPECT_EQ(read<WORD>(group, 0), 0);  // reserved
    EXPECT_EQ(read<WORD>(group, 2), 1);  // icon
    EXPECT_EQ(read<WORD>(group, 4), 6);

    struct Entry {
        WORD id;
        std::uint32_t pixels;
        BYTE side;  // the directory's byte: 0 stands for 256
    };
    // A side of 256 does not fit in a byte, hence the 0 in the last row, while the PNG header
    // still gives 256 pixels.
    const Entry table[] = {{1, 16, 16}, {2, 24, 24}, {3, 32, 32}, {4, 48, 48}, {5, 64, 64}, {6, 256, 0}};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Entry& expected = table[i];
        // Entry 5, for example, starts at 6 + 5 * 14 = 76.
        std::size_t at = 6 + i * 14;
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(read<BYTE>(group, at + 0), expected.side);
        EXPECT_EQ(read<BYTE>(group, at + 1), expected.side);
        EXPECT_EQ(read<BYTE>(group, at + 2), 0);   // colour count
        EXPECT_EQ(read<BYTE>(group, at + 3), 0);   // reserved
        EXPECT_EQ(read<WORD>(group, at + 4), 1);   // planes
        EXPECT_EQ(read<WORD>(group, at + 6), 32);  // bits per pixel
        EXPECT_EQ(read<WORD>(group, at + 12), expected.id);

        auto image = resource(RT_ICON, MAKEINTRESOURCEW(expected.id));
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(read<DWORD>(group, at + 8), image.size());
        const std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // The PNG signature (8 bytes) and the whole IHDR chunk (25) make 33. The checks below
        // index the image directly, up to byte 28, so this has to be fatal.
        ASSERT_GE(image.size(), 33u);
        EXPECT_EQ(std::memcmp(image.data(), png_signature, sizeof png_signature), 0);
        EXPECT_EQ(std::memcmp(image.data() + 12, "IHDR", 4), 0);
        // PNG stores its numbers with the high byte first, so read() would give the wrong value
        // here: the bytes 00 00 01 00 mean 256, but read as a DWORD they give 65536.
        auto big_endian = [&](std::size_t offset) {
            return std::uint32_t{image[offset]} << 24 | std::uint32_t{image[offset + 1]} << 16 |
                   std::uint32_t{image[offset + 2]} << 8 | image[offset + 3];
        };
        EXPECT_EQ(big_endian(16), expected.pixels);
        EXPECT_EQ(big_endian(20), expected.pixels);
        EXPECT_EQ(image[24], 8);  // bit depth
        EXPECT_EQ(image[25], 6);  // RGBA
        EXPECT_EQ(image[28], 0);  // not interlaced
    }
}

// Common controls 6 (the task dialog), the Windows versions the program was
// made for, and its DPI awareness: per-monitor v2, per-monitor before 1703.
TEST_F(Executable, ManifestNamesCommonControlsSixSupportedWindowsAndDpiAwareness) {
    auto bytes = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(bytes.empty());
    std::string manifest(bytes.begin(), bytes.end());

    // Opened in binary so that line endings are not translated and the comparison is byte for
    // byte.
    std::ifstream source(wintest::host_path("KORVENA_MANIFEST"), std::ios::binary);
    ASSERT_TRUE(source) << "KORVENA_MANIFEST is not readable";
    std::stringstream expected;
    expected << source.rdbuf();
    EXPECT_EQ(manifest, expected.str());

    // The comparison above only shows that the executable carries the source manifest; these parts
    // pin down what that manifest has to say.
    for (const char* part : {"<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">",
                             "type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"",
                             "version=\"6.0.0.0\"", "processorArchitecture=\"*\"",
                             "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
                             "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">",
                             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                             "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
                             "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                             "PerMonitorV2, PerMonitor</dpiAwareness>"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    // The program asks for no elevation of its own.
    for (const char* absent : {"trustInfo", "requestedExecutionLevel"})
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
    // Moves on by one character after each match, so the search always advances and ends at npos.
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto at = manifest.find(what); at != std::string::npos; at = manifest.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<dependency>"), 1u);
    // With a single identity, the attributes found above cannot be spread over several.
    EXPECT_EQ(count("<assemblyIdentity"), 1u);
}

TEST_F(Executable, IsA64BitGuiProgramThatNeedsNoRuntimeDlls) {
    std::ifstream file(path_, std::ios::binary);
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::span<const std::uint8_t> bytes(image);
    // The DWORD at 0x3C holds the offset of the PE signature. An unreadable file gives an empty
    // image, which reads as zero and fails the signature check.
    auto headers = read<DWORD>(bytes, 0x3C);
    ASSERT_EQ(read<DWORD>(bytes, headers), 0x00004550u);  // "PE\0\0"
    EXPECT_EQ(read<WORD>(bytes, headers + 4), IMAGE_FILE_MACHINE_AMD64);
    // The optional header follows the 4-byte signature and the 20-byte file header, so it starts
    // 24 bytes after the signature's offset.
    const std::size_t optional = headers + 4 + sizeof(IMAGE_FILE_HEADER);
    EXPECT_EQ(read<WORD>(bytes, optional), IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(read<WORD>(bytes, optional + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem)),
              IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // The compiler's runtime is linked in: no DLL of it has to travel with the program.
    std::string text(image.begin(), image.end());
    // Import tables hold DLL names as plain bytes, so a search through the whole file finds an
    // import of any of these.
    for (const char* dll : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"})
        EXPECT_EQ(text.find(dll), std::string::npos) << dll;
}

// This test program carries the same resources as the executable.
TEST(DefaultWindowIcon, LoadsGroup32512AtTheSystemIconSizeAsRgba) {
    // The sizes and pixel positions below assume 32 by 32, so another system icon size stops the
    // test here.
    ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
    ASSERT_EQ(GetSystemMetrics(SM_CYICON), 32);
    std::vector<shell::Image> icons = shell::win32::load_default_window_icon();
    ASSERT_EQ(icons.size(), 1u);
    const shell::Image& icon = icons.front();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
    // Rows are stored one after another with four bytes a pixel: pixel (16, 1) starts at byte (32
    // + 16) * 4 = 192.
    auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &icon.rgba[(y * icon.width + x) * 4]; };
    // Rounded corners are transparent; the graphite square is opaque.
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(31, 31)[3], 0);
    const std::uint8_t* edge = pixel(16, 1);
    EXPECT_EQ(edge[3], 255);
    EXPECT_NEAR(edge[0], 0x1f, 8);  // red first: the bitmap's BGRA became RGBA
    EXPECT_NEAR(edge[1], 0x21, 8);
    EXPECT_NEAR(edge[2], 0x25, 8);
}

// Each icon size the window asks for at its DPI (small and large at 100 %,
// 150 %, 200 %) is an image of that size, as Windows picks it from the group.
TEST(DefaultWindowIcon, GroupIconsComeAtTheSizeAskedFor) {
    for (int size : {16, 24, 32, 48, 64}) {
        shell::win32::UniqueIcon icon = shell::win32::load_default_icon_group(size);
        ASSERT_TRUE(icon) << size;
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &parts)) << size;
        // GetIconInfo creates two bitmaps that the caller must delete. Both get an owner before
        // the next assertion can leave the test.
        shell::win32::UniqueBitmap mask(parts.hbmMask);
        shell::win32::UniqueBitmap color(parts.hbmColor);
        BITMAP bitmap{};
        ASSERT_EQ(GetObjectW(color.get(), sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap)) << size;
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
    }
}

}  // namespace
