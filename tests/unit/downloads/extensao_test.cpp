/*
 * Checks how a file's extension is read from its path and which extensions count as documents,
 * using strings alone, with no file made. Each table row passes a path to extensao_documento and
 * hands that function's own result on to e_documento, so the two are tested as a chain. A separate
 * test calls e_documento directly with texts the first function would not return, such as "PDF" or
 * ".pdf".
 */
#include <gtest/gtest.h>

#include <string>

#include "baixar.hpp"

namespace {

struct ExtensionCase {
    std::string path;
    // Without the dot and in lower case; empty when the name has no extension.
    std::string extension;
    bool document;
};

// The quotes make a trailing space visible, as in the row "relatorio.pdf ".
void PrintTo(const ExtensionCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class ExtensaoDocumento : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensaoDocumento, TakesTheLoweredTextAfterTheLastDotOfTheName) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::extensao_documento(c.path), c.extension);
    EXPECT_EQ(korvena::e_documento(korvena::extensao_documento(c.path)), c.document);
}

// A dot that starts the name begins no extension, so ".pdf" gives "". In "..pdf" the last dot is
// the second character, so the result is "pdf". A space after the extension is kept and makes it
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtensaoDocumento,
    testing::Values(ExtensionCase{"/home/ana/Downloads/relatorio.pdf", "pdf", true},
                    ExtensionCase{"/home/ana/Downloads/RELATORIO.PDF", "pdf", true},
                    ExtensionCase{"medicoes.XlSx", "xlsx", true},
                    ExtensionCase{"a.xls", "xls", true},
                    ExtensionCase{"a.csv", "csv", true},
                    ExtensionCase{"a.docx", "docx", true},
                    ExtensionCase{"a.doc", "doc", true},
                    ExtensionCase{"projeto.tar.gz", "gz", false},
                    ExtensionCase{"relatorio.pdf.zip", "zip", false},
                    ExtensionCase{"planta.dwg", "dwg", false},
                    ExtensionCase{"sem-extensao", "", false},
                    ExtensionCase{".pdf", "", false},
                    ExtensionCase{"/home/ana/.pdf", "", false},
                    ExtensionCase{"..pdf", "pdf", true},
                    ExtensionCase{".config.pdf", "pdf", true},
                    ExtensionCase{"relatorio.", "", false},
                    ExtensionCase{"relatorio.pdf ", "pdf ", false},
                    // The dot belongs to a folder, not to the name.
                    ExtensionCase{"/home/ana.pdf/relatorio", "", false},
                    ExtensionCase{"/home/ana/Downloads/", "", false},
                    // Only A to Z are lowered; other letters stay as they are.
                    ExtensionCase{"a.\xC3\x89PDF", "\xC3\x89pdf", false},
                    ExtensionCase{"planilha.\xEF\xBD\x90\xEF\xBD\x84\xEF\xBD\x86", "\xEF\xBD\x90\xEF\xBD\x84\xEF\xBD\x86", false},
                    // Not UTF-8: counts as no extension.
                    ExtensionCase{"a.p\xFF" "df", "", false},
                    ExtensionCase{"a.\xC3", "", false},
                    ExtensionCase{"a.\xC0\xAF", "", false},
                    ExtensionCase{"a.\xED\xA0\x80", "", false},
                    ExtensionCase{"a.\xF4\x90\x80\x80", "", false},
                    // Invalid bytes before the last dot do not matter.
                    ExtensionCase{"\xFF\xFE.pdf", "pdf", true}));

TEST(EDocumento, KnowsExactlyTheSixDocumentKinds) {
    for (const char* extension : {"pdf", "xlsx", "xls", "csv", "docx", "doc"}) {
        EXPECT_TRUE(korvena::e_documento(extension)) << extension;
    }
    // The match is exact and case-sensitive: "pd" and "pdfx" would slip through a prefix
    // comparison, and "PDF" must be lowered by the caller first.
    for (const char* extension : {"", "PDF", "pd", "pdfx", "txt", "odt", "xlsm", "zip", ".pdf"}) {
        EXPECT_FALSE(korvena::e_documento(extension)) << extension;
    }
}

}  // namespace
