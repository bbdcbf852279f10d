// Finished downloads reach the system's real default handlers: a private
// desktop with a PDF viewer, an office suite, a folder viewer and a stand-in
// file manager on a private session bus, each logging what it was given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "baixar.hpp"
#include "handoff_world.hpp"
#include "opener/opener.hpp"

namespace {

namespace fs = std::filesystem;
namespace download = shell::download_event;
using handoff::Launch;
using handoff::world;
using Launches = std::vector<Launch>;

// Expected launches for a single reveal: one "showitems" entry whose arguments are the file's URI
// and an empty string. Documents are expected differently, as a plain path.
Launches shown(const fs::path& path) { return {{"showitems", {handoff::plain_file_uri(path), ""}}}; }

// Wraps a Finished event in the variant. The path is optional because the ignored cases below need
// an event that has none.
shell::DownloadEvent finished(const std::optional<fs::path>& path, bool success = true) {
    return download::Finished{"https://app.korvena.tech/exportar", path, success};
}

class Downloads : public handoff::Test {
protected:
    // The file manager is started before the base fixture's SetUp runs. Tests that must do without
    // one derive from handoff::Test directly and so skip this step.
    void SetUp() override {
        world().start_file_manager();
        handoff::Test::SetUp();
    }
};

struct FinishedCase {
    std::string name;
    std::string handler;  // "showitems" when the file is to be revealed
};

// GoogleTest finds this by argument-dependent lookup, so a failing row is reported by its file
// name.
void PrintTo(const FinishedCase& c, std::ostream* out) { *out << c.name; }

class FinishedDownload : public Downloads, public testing::WithParamInterface<FinishedCase> {};

TEST_P(FinishedDownload, OpensDocumentsAndRevealsEverythingElse) {
    const auto& c = GetParam();
    // The file has to exist: the ignored cases below show that a finished download whose file is
    // gone launches nothing.
    const auto path = world().make_file(c.name);
    auto event = finished(path);
    EXPECT_TRUE(korvena::ao_baixar_evento(event));
    // The two outcomes differ in form. "relatorio.pdf" must give {"pdf", {its plain path}}, while
    // "projeto.zip" must give {"showitems", {its URI, ""}}.
    const Launches expected =
        c.handler == "showitems" ? shown(path) : Launches{{c.handler, {path.string()}}};
    EXPECT_EQ(world().observed(1), expected);
}

// Case does not matter, so "RELATORIO.PDF" opens like its lower-case twin. ".pdf" is a name
// without an extension and is therefore revealed.
INSTANTIATE_TEST_SUITE_P(
    Table, FinishedDownload,
    testing::Values(FinishedCase{"relatorio.pdf", "pdf"},
                    FinishedCase{"RELATORIO.PDF", "pdf"},
                    FinishedCase{"planilha.csv", "office"},
                    FinishedCase{"orcamento.xls", "office"},
                    FinishedCase{"memorial.docx", "office"},
                    FinishedCase{"contrato.doc", "office"},
                    FinishedCase{"projeto.zip", "showitems"},
                    FinishedCase{"planta.dwg", "showitems"},
                    FinishedCase{"sem-extensao", "showitems"},
                    FinishedCase{".pdf", "showitems"},
                    // No application takes spreadsheets of this kind here.
                    FinishedCase{"medicoes.xlsx", "showitems"}));

TEST_F(Downloads, GivesTheFileManagerAnEscapedUri) {
    const auto path = world().make_file("relat\xC3\xB3rio final.zip");
    auto event = finished(path);
    EXPECT_TRUE(korvena::ao_baixar_evento(event));
    // Only the folder part comes from the helper. The name is spelled out, so the escaping is
    // compared with fixed text: "ó" is the two bytes C3 B3 and becomes %C3%B3, and each space
    // becomes %20.
    const Launch expected{"showitems",
                          {handoff::plain_file_uri(world().downloads()) + "/relat%C3%B3rio%20final.zip", ""}};
    EXPECT_EQ(world().observed(1), Launches{expected});
}

TEST_F(Downloads, OpensADocumentWithSpacesInItsNameAsOneArgument) {
    const auto path = world().make_file("memorial de c\xC3\xA1lculo.pdf");
    auto event = finished(path);
    EXPECT_TRUE(korvena::ao_baixar_evento(event));
    // The argument list holds one string, spaces included. A command line split at spaces would
    // give several arguments and fail the comparison.
    EXPECT_EQ(world().observed(1), (Launches{{"pdf", {path.string()}}}));
}

struct IgnoredCase {
    const char* label;
    // A function rather than a ready event, because the paths are known only once the fixture has
    // made its files. The lambdas in the table capture nothing, so they convert to this pointer.
    shell::DownloadEvent (*event)(const fs::path& existing_pdf, const fs::path& gone);
};

void PrintTo(const IgnoredCase& c, std::ostream* out) { *out << c.label; }

class IgnoredDownload : public Downloads, public testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredDownload, LeadsToNothing) {
    const auto existing = world().make_file("relatorio.pdf");
    const auto gone = world().make_file("apagado.pdf");
    // The file is made and then removed, so its path is an ordinary one in the download folder and
    // only the file is lacking.
    fs::remove(gone);
    auto event = GetParam().event(existing, gone);
    // The handler still returns true when it has nothing to launch, so this result does not tell
    // whether something was opened.
    EXPECT_TRUE(korvena::ao_baixar_evento(event));
    EXPECT_EQ(world().settle(), Launches{});
}

// The "failed" row passes a PDF that exists, so only the success flag can be what stops it from
// being opened.
INSTANTIATE_TEST_SUITE_P(
    Table, IgnoredDownload,
    testing::Values(
        IgnoredCase{"failed", [](const fs::path& pdf, const fs::path&) { return finished(pdf, false); }},
        IgnoredCase{"no path", [](const fs::path&, const fs::path&) { return finished(std::nullopt); }},
        IgnoredCase{"empty path", [](const fs::path&, const fs::path&) { return finished(fs::path()); }},
        IgnoredCase{"removed document",
                    [](const fs::path&, const fs::path& gone) { return finished(gone); }},
        IgnoredCase{"removed archive",
                    [](const fs::path& pdf, const fs::path&) {
                        // No file of this name is made. The .zip extension takes the reveal route,
                        // where the row before it takes the document route.
                        return finished(pdf.parent_path() / "apagado.zip");
                    }}));

// The download bar's folder button: even a document is shown, not opened.
TEST_F(Downloads, ShowsAFileAskedForInItsFolderSelected) {
    const auto path = world().make_file("relatorio.pdf");
    // The same file sent as a Finished event would open in the PDF viewer, so here the kind of
    // event decides and not the extension.
    shell::DownloadEvent event = download::ShowInFolder{path};
    EXPECT_TRUE(korvena::ao_baixar_evento(event));
    EXPECT_EQ(world().observed(1), shown(path));
}

TEST_F(Downloads, LetsARequestedDownloadGoWhereTheEngineProposed) {
    const auto proposed = world().downloads() / "relatorio.pdf";
    shell::DownloadEvent event = download::Requested{"https://app.korvena.tech/exportar", proposed};
    EXPECT_TRUE(korvena::ao_baixar_evento(event));
    // Read back from the event after the call: the handler must leave the proposed destination as
    // it was.
    EXPECT_EQ(std::get<download::Requested>(event).destination, proposed);
    EXPECT_EQ(world().settle(), Launches{});
}

// Where no file manager answers on the bus, the folder itself is opened.
struct BusCase {
    const char* label;
    // A pointer to a World member, so each row chooses which bus the test runs against before any
    // event is handled.
    void (handoff::World::*use)();
};

void PrintTo(const BusCase& c, std::ostream* out) { *out << c.label; }

// Derives from handoff::Test and not from Downloads, whose SetUp would start the very file manager
// that must be absent.
class WithoutFileManager : public handoff::Test, public testing::WithParamInterface<BusCase> {};

// Two routes lead to the same fallback: the archive is no document, and the spreadsheet is one but
// has no application here.
TEST_P(WithoutFileManager, OpensTheFolderOfARevealedFile) {
    (world().*GetParam().use)();
    const auto archive = world().make_file("projeto.zip");
    const auto spreadsheet = world().make_file("medicoes.xlsx");
    auto first = finished(archive);
    auto second = finished(spreadsheet);
    EXPECT_TRUE(korvena::ao_baixar_evento(first));
    EXPECT_TRUE(korvena::ao_baixar_evento(second));
    // The launch receives the folder and not the file. Both downloads lie in that folder, so the
    // two expected entries are equal and their order does not matter.
    const Launch folder{"folder", {world().downloads().string()}};
    EXPECT_EQ(world().observed(2), (Launches{folder, folder}));
}

INSTANTIATE_TEST_SUITE_P(
    Buses, WithoutFileManager,
    testing::Values(BusCase{"nobody owns the name", &handoff::World::use_bus_without_file_manager},
                    BusCase{"no bus at all", &handoff::World::use_unreachable_bus}));

using Opener = Downloads;

// Opener is an alias of Downloads, so these tests use the same fixture but are listed under a
// suite name of their own. The handler must still receive a plain path, whichever form is used on
// the way.
TEST_F(Opener, OpensAPlainPathThroughItsFileUri) {
    const auto path = world().make_file("memorial de c\xC3\xA1lculo.pdf");
    EXPECT_TRUE(opener::open(path.string()).has_value());
    EXPECT_EQ(world().observed(1), (Launches{{"pdf", {path.string()}}}));
}

TEST_F(Opener, OpenPathFailsForAMissingFileAndLaunchesNothing) {
    const auto result = opener::open_path(world().downloads() / "nao-existe.pdf");
    ASSERT_FALSE(result.has_value());
    // A missing file is an io error here, whereas reveal reports not_found for one.
    EXPECT_EQ(result.error().category, shell::Error::Category::io);
    EXPECT_EQ(world().settle(), Launches{});
}

// The event handler reveals such a file instead. That fallback is not part of open_path, which
// must return an error and launch nothing even though a file manager is running.
TEST_F(Opener, OpenPathReportsAKindWithoutHandler) {
    const auto result = opener::open_path(world().make_file("medicoes.xlsx"));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(world().settle(), Launches{});
}

TEST_F(Opener, RevealMakesARelativePathAbsolute) {
    const auto path = world().make_file("projeto.zip");
    // The current folder belongs to the whole process, so it is put back right after the call for
    // the tests that follow.
    const auto previous = fs::current_path();
    fs::current_path(world().downloads());
    const auto result = opener::reveal("projeto.zip");
    fs::current_path(previous);
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(world().observed(1), shown(path));
}

TEST_F(Opener, RevealFailsWhenNothingIsThereAndOpensNoFolder) {
    // An empty path counts as not found, just like a name that does not exist.
    for (const fs::path& path : {world().downloads() / "nao-existe.zip", fs::path()}) {
        const auto result = opener::reveal(path);
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_EQ(result.error().category, shell::Error::Category::not_found);
    }
    // Without a file manager a reveal falls back to opening the folder. The file must be found
    // missing before that happens, and the final check covers all three calls.
    world().use_bus_without_file_manager();
    EXPECT_FALSE(opener::reveal(world().downloads() / "nao-existe.zip").has_value());
    EXPECT_EQ(world().settle(), Launches{});
}

}  // namespace
