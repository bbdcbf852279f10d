// Where downloads land: the safe name made from what a server suggests, the
// numbered candidates, and the free name taken without replacing any file,
// even by two downloads finishing at the same moment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <barrier>
#include <fstream>
#include <set>
#include <thread>

#include "shell/download_names.hpp"

namespace {

namespace fs = std::filesystem;

struct NameCase {
    std::string suggested;
    std::string expected;
};

// PrintToString quotes the text and escapes control characters, so rows with line breaks or a NUL
// stay readable in the report.
void PrintTo(const NameCase& c, std::ostream* out) { *out << testing::PrintToString(c.suggested); }

class SafeName : public testing::TestWithParam<NameCase> {};

TEST_P(SafeName, IsOneBareVisibleName) {
    EXPECT_EQ(shell::safe_file_name(GetParam().suggested), GetParam().expected);
}

// A character that is not allowed becomes one underscore however many bytes it has, so the
// three-byte U+202E gives "_". Invalid bytes are replaced one by one, so "\xe7\xe3" gives "__".
// When nothing is left of the name, "download" is used. The NUL row passes its length, 9, because
// a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeName,
    testing::Values(
        NameCase{"relatorio.pdf", "relatorio.pdf"},
        NameCase{"Orçamento de obra – março.xlsx", "Orçamento de obra – março.xlsx"},
        // Folder parts, either slash, relative or absolute.
        NameCase{"../../fuga.pdf", "fuga.pdf"},
        NameCase{"/tmp/absoluto.pdf", "absoluto.pdf"},
        NameCase{"..\\..\\windows\\planta.dwg", "planta.dwg"},
        NameCase{"pasta/", "download"},
        // Nothing hidden, never "." or "..".
        NameCase{".bashrc", "bashrc"},
        NameCase{"...  .profile", "profile"},
        NameCase{".", "download"},
        NameCase{"..", "download"},
        NameCase{"", "download"},
        NameCase{"   ", "download"},
        NameCase{"nome com espaço no fim.pdf  ", "nome com espaço no fim.pdf"},
        // Control characters, and marks that would make "fdp.exe" read as "exe.pdf".
        NameCase{std::string("a\nb\rc\td\x01\x7f.pdf"), "a_b_c_d__.pdf"},
        NameCase{std::string("nulo\0.pdf", 9), "nulo_.pdf"},
        NameCase{"contrato\u202Efdp.exe", "contrato_fdp.exe"},
        NameCase{"\u200Fseta.txt", "_seta.txt"},
        NameCase{"c1\u0085.csv", "c1_.csv"},
        // Bytes that are not UTF-8 (a Latin-1 "ç", a lone continuation, an overlong "/").
        NameCase{"medi\xe7\xe3o.pdf", "medi__o.pdf"},
        NameCase{"\x80" "x.pdf", "_x.pdf"},
        NameCase{"a\xc0\xaf" "b.pdf", "a__b.pdf"}));

// The limit counts bytes, not characters. This suite keeps the name "SafeName", while the table
// above runs as "Table/SafeName", so the two do not clash.
TEST(SafeName, LongNamesAreCutAtACharacterBoundaryAndKeepTheirExtension) {
    struct Row {
        std::string suggested;
        std::size_t limit;
        std::string expected;
    };
    // In the first row ".pdf" takes 4 of the 200 bytes, which leaves 196 for the stem; ".tar.gz"
    // takes 7 of 40 and leaves 33. In the last row the first 14 bytes are "sem extensão" and a
    // space, since "ã" takes two, and the trailing space is then dropped.
    const std::vector<Row> rows{
        {std::string(300, 'a') + ".pdf", 200, std::string(196, 'a') + ".pdf"},
        // "ç" is two bytes: 9 bytes before ".pdf" hold four of them, not four and a half.
        {"çççççççç.pdf", 13, "çççç.pdf"},
        {std::string(250, 'x') + ".tar.gz", 40, std::string(33, 'x') + ".tar.gz"},
        // A tail too long to be an extension is cut like the rest.
        {"abc." + std::string(50, 'e'), 20, "abc." + std::string(16, 'e')},
        {"sem extensão mas comprido", 14, "sem extensão"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.suggested);
        const auto name = shell::safe_file_name(row.suggested, row.limit);
        EXPECT_EQ(name, row.expected);
        EXPECT_LE(name.size(), row.limit);
    }
    // Called without a limit, the function must still keep within the shell's own maximum.
    EXPECT_LE(shell::safe_file_name(std::string(4000, 'z')).size(), shell::max_download_name_bytes);
}

TEST(NumberedName, FollowsTheBrowsersPattern) {
    struct Row {
        std::string name;
        unsigned n;
        std::string expected;
    };
    // The number goes before the extension, and 0 leaves the name alone. ".tar.gz" counts as one
    // extension after a stem, but in "tar.gz" the "tar" is itself the stem, so only ".gz" follows
    // the number.
    const std::vector<Row> rows{
        {"relatorio.pdf", 0, "relatorio.pdf"},
        {"relatorio.pdf", 1, "relatorio (1).pdf"},
        {"relatorio.pdf", 12, "relatorio (12).pdf"},
        {"sem-extensao", 2, "sem-extensao (2)"},
        {"dados.tar.gz", 1, "dados (1).tar.gz"},
        {"v1.2.final.docx", 3, "v1.2.final (3).docx"},
        {"tar.gz", 1, "tar (1).gz"},
    };
    for (const auto& row : rows) EXPECT_EQ(shell::numbered_name(row.name, row.n), row.expected) << row.name;
}

TEST(FormatBytes, ReadsInTheWordsOfTheTexts) {
    // Only the words and the decimal separator come from the texts; KB, MB and GB are the same in
    // both columns.
    shell::InterfaceTexts french;
    french.one_byte = "1 octet";
    french.bytes = "{count} octets";
    french.decimal_separator = ",";
    struct Row {
        std::uint64_t bytes;
        const char* english;  // the shell's own defaults
        const char* french;
    };
    // Units step by 1000 and show one decimal. 999949 is 999.949 KB and rounds to 999.9, but
    // 999950 would round to 1000.0 KB, so it must move up to 1.0 MB.
    const Row rows[] = {
        {0, "0 bytes", "0 octets"},         {1, "1 byte", "1 octet"},           {2, "2 bytes", "2 octets"},
        {999, "999 bytes", "999 octets"},   {1000, "1.0 KB", "1,0 KB"},         {1500, "1.5 KB", "1,5 KB"},
        {999949, "999.9 KB", "999,9 KB"},   {999950, "1.0 MB", "1,0 MB"},       {12'345'678, "12.3 MB", "12,3 MB"},
        {5'000'000'000, "5.0 GB", "5,0 GB"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(shell::format_bytes(row.bytes, {}), row.english) << row.bytes;
        EXPECT_EQ(shell::format_bytes(row.bytes, french), row.french) << row.bytes;
    }
}

// Gives each test an empty folder of its own, so full listings can be compared.
class FreeName : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/download-names-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the caller goes on.
    static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    // A file that cannot be opened reads as an empty string, so a match with non-empty text also
    // shows that the file is there.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Hidden files are listed too, which is how a leftover private file would be noticed.
    std::set<std::string> listing(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    // A download as the engine makes one: reserve, write into the private file, publish.
    shell::Result<fs::path> download(const fs::path& folder, const std::string& name, const std::string& bytes) {
        // Reserving fixes only the private file. The final name is settled when publishing, so a
        // reservation does not hold a number.
        auto reserved = shell::reserve_download(folder, name);
        if (!reserved) return std::unexpected(reserved.error());
        write(reserved->temporary, bytes);
        return shell::publish_download(*reserved);
    }

    fs::path root_;
};

TEST_F(FreeName, TakesTheFirstFreeCandidateAndLeavesTakenFilesAlone) {
    // The contents name the order in which the files should end up: "primeiro" and "terceiro" are
    // there already, and the downloads must fill the gap at (1) and then go on to (3).
    write(root_ / "relatorio.pdf", "primeiro");
    write(root_ / "relatorio (2).pdf", "terceiro");
    const auto first = download(root_, "relatorio.pdf", "segundo");
    ASSERT_TRUE(first) << first.error().describe();
    EXPECT_EQ(*first, root_ / "relatorio (1).pdf");
    const auto second = download(root_, "relatorio.pdf", "quarto");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, root_ / "relatorio (3).pdf");
    EXPECT_EQ(read(root_ / "relatorio.pdf"), "primeiro");
    EXPECT_EQ(read(root_ / "relatorio (1).pdf"), "segundo");
    EXPECT_EQ(read(root_ / "relatorio (2).pdf"), "terceiro");
    EXPECT_EQ(read(root_ / "relatorio (3).pdf"), "quarto");
    // Nothing else: no private file stays behind.
    EXPECT_EQ(listing(root_), (std::set<std::string>{"relatorio.pdf", "relatorio (1).pdf", "relatorio (2).pdf",
                                                     "relatorio (3).pdf"}));
}

TEST_F(FreeName, ADirectoryOrALinkWithTheNameIsNotReplacedEither) {
    fs::create_directory(root_ / "planta.dwg");
    // The link points at nothing, so an existence test that follows links would call this name
    // free. It must count as taken, which makes (2) the first free candidate.
    fs::create_symlink(root_ / "nowhere", root_ / "planta (1).dwg");
    const auto saved = download(root_, "planta.dwg", "bytes");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, root_ / "planta (2).dwg");
    EXPECT_TRUE(fs::is_directory(root_ / "planta.dwg"));
    EXPECT_TRUE(fs::is_symlink(root_ / "planta (1).dwg"));
}

TEST_F(FreeName, AMissingFolderIsCreatedWithItsParents) {
    const auto folder = root_ / "casa" / "Downloads";
    const auto saved = download(folder, "medicoes.xlsx", "planilha");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, folder / "medicoes.xlsx");
    EXPECT_EQ(read(*saved), "planilha");
}

TEST_F(FreeName, TheReservedFileIsHiddenPrivateAndEmpty) {
    auto reserved = shell::reserve_download(root_, "medicoes.xlsx");
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->temporary.parent_path(), root_);
    // The leading dot hides the file, and what follows the second dot has to differ between
    // reservations.
    EXPECT_TRUE(reserved->temporary.filename().string().starts_with(".medicoes.xlsx."));
    EXPECT_EQ(fs::file_size(reserved->temporary), 0u);
    // Two reservations of one name never share a file.
    auto other = shell::reserve_download(root_, "medicoes.xlsx");
    ASSERT_TRUE(other);
    EXPECT_NE(other->temporary, reserved->temporary);
    // Discarding removes the private files, so the folder must be empty again afterwards.
    shell::discard_download(*reserved);
    shell::discard_download(*other);
    EXPECT_TRUE(listing(root_).empty());
}

TEST_F(FreeName, AFolderThatCannotBeCreatedIsAnError) {
    // A regular file stands where a parent folder is needed, so the folder cannot be created.
    write(root_ / "arquivo", "not a folder");
    const auto reserved = shell::reserve_download(root_ / "arquivo" / "Downloads", "a.pdf");
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error().category, shell::Error::Category::io);
}

TEST_F(FreeName, DownloadsFinishingTogetherGetDifferentNames) {
    constexpr int downloads = 8;
    std::vector<shell::ReservedDownload> reserved;
    // All files are reserved and written before any thread starts, so the threads compete only in
    // publishing.
    for (int i = 0; i < downloads; ++i) {
        auto one = shell::reserve_download(root_, "relatorio.pdf");
        ASSERT_TRUE(one);
        write(one->temporary, "copia " + std::to_string(i));
        reserved.push_back(*one);
    }
    // Sized in advance, so each thread writes its own element and no lock is needed.
    std::vector<fs::path> saved(downloads);
    std::barrier start(downloads);
    {
        // The jthreads join when this block ends, so every result is in place before the checks
        // below read it.
        std::vector<std::jthread> threads;
        for (int i = 0; i < downloads; ++i) {
            // The index is captured by value because the loop goes on changing it while threads
            // run.
            threads.emplace_back([&, i] {
                // Holds each thread until all eight have arrived, so that the publishing calls
                // overlap as much as possible.
                start.arrive_and_wait();
                auto path = shell::publish_download(reserved[i]);
                // A failed publish leaves the path empty, which the main thread reports below.
                if (path) saved[i] = *path;
            });
        }
    }
    std::set<std::string> names;
    for (int i = 0; i < downloads; ++i) {
        ASSERT_FALSE(saved[i].empty()) << i;
        // Each path must hold its own download's bytes, so one file replacing another would show
        // here.
        EXPECT_EQ(read(saved[i]), "copia " + std::to_string(i));
        names.insert(saved[i].filename().string());
    }
    std::set<std::string> expected{"relatorio.pdf"};
    // With eight downloads the names must be the plain one and (1) to (7), without gaps, in
    // whatever order the threads got them.
    for (int n = 1; n < downloads; ++n) expected.insert("relatorio (" + std::to_string(n) + ").pdf");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(listing(root_), expected);
}

}  // namespace
