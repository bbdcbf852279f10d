/*
 * Checks the asset generator from two sides: the table linked in as fixture::table(), and the
 * program at ASSET_GEN_PATH run as a child process. The table tests compare keys, decompressed
 * bodies and script hashes with the fixture files and known digests. The process tests write into
 * a scratch folder made for each test and look at the exit status, the error text and the output
 * file. Both sides share fixture_files, whose order matters because the table must list its keys
 * in that order.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

using shell::CspHash;
using test_support::fixture_file;

// SHA-256 of "abc" and of "", Base64 (FIPS 180-2 test vectors).
constexpr std::string_view hash_of_abc = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";
constexpr std::string_view hash_of_nothing = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

// Paths are relative to the fixture folder and have no leading slash. The tests add it to form the
// key, so "docs/index.html" is looked up as "/docs/index.html".
const std::vector<std::string> fixture_files = {"index.html", "page.html", "about.html", "docs/index.html",
                                                 "abc.js",     "style.css", "empty.txt",  "bytes.bin"};

// Checks the kind on the way, so a style hash in the list fails the test although only the sources
// are returned. EXPECT lets the loop go on, and the caller still compares the full list.
std::vector<std::string> sources_of(const std::vector<CspHash>& hashes) {
    std::vector<std::string> sources;
    for (const CspHash& hash : hashes) {
        EXPECT_EQ(hash.kind, CspHash::Kind::script) << hash.source;
        sources.emplace_back(hash.source);
    }
    return sources;
}

TEST(GeneratedTable, HasOneKeyPerListedFileInTheListedOrder) {
    std::vector<std::string> keys;
    for (const shell::Asset& entry : fixture::table().entries()) keys.emplace_back(entry.key);
    std::vector<std::string> expected;
    for (const std::string& file : fixture_files) expected.push_back("/" + file);
    // Comparing whole vectors catches a missing, an extra and a misplaced key in one check.
    EXPECT_EQ(keys, expected);
}

TEST(GeneratedTable, EveryBodyDecompressesToTheExactBytesOfItsFile) {
    for (const std::string& file : fixture_files) {
        const std::optional<std::string> body = fixture::table().lookup("/" + file);
        // ASSERT stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(body.has_value()) << file;
        EXPECT_EQ(*body, fixture_file(file)) << file;
    }
}

struct PageHashRow {
    std::string key;
    // Empty for a page without inline scripts, and also for a key that is not in the table.
    std::vector<std::string> own;  // after the global list
};

// GoogleTest finds this overload by argument-dependent lookup and shows the key in failure
// messages instead of the raw bytes of the row.
void PrintTo(const PageHashRow& row, std::ostream* out) { *out << row.key; }

class PageHashes : public testing::TestWithParam<PageHashRow> {};

TEST_P(PageHashes, AreTheGlobalListThenTheInlineScriptsOfThePage) {
    // The global hash comes first for every key, even one the table does not hold. For
    // "/page.html" the full list is abc, abc, nothing: a page script equal to a global one is
    // listed again, not merged.
    std::vector<std::string> expected = {std::string(hash_of_abc)};
    expected.insert(expected.end(), GetParam().own.begin(), GetParam().own.end());
    EXPECT_EQ(sources_of(fixture::table().hashes_for(GetParam().key)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, PageHashes,
    testing::Values(
        // Scripts with src, inside a comment or inside the title are not inline scripts.
        PageHashRow{"/page.html", {std::string(hash_of_abc), std::string(hash_of_nothing)}},
        PageHashRow{"/index.html", {}}, PageHashRow{"/docs/index.html", {}}, PageHashRow{"/abc.js", {}},
        PageHashRow{"/not-there.html", {}}));

// Runs the generator; the exit status (0 when it ended normally with 0) and its error output.
struct GeneratorRun {
    bool succeeded = false;
    std::string errors;
};

GeneratorRun run_generator(const std::vector<std::string>& arguments) {
    // g_spawn_sync wants a null-terminated array of mutable pointers. The pointers borrow from the
    // arguments strings, which outlive the call. No search flag is given, so the generator must be
    // named by its path.
    std::vector<gchar*> argv{const_cast<gchar*>(ASSET_GEN_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    gchar* errors = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                      &errors, &wait_status, &error)) {
        ADD_FAILURE() << "cannot start the generator: " << error->message;
        g_error_free(error);
        // The empty result also reads as "did not succeed", which a test of refusals could take
        // for a pass. The failure recorded above prevents that.
        return {};
    }
    // The raw wait status is not the exit code. This call decodes it and also gives false when a
    // signal ended the child. The error text is copied into the string before it is freed.
    GeneratorRun run{g_spawn_check_wait_status(wait_status, nullptr) != FALSE, errors ? errors : ""};
    g_free(errors);
    return run;
}

class GeneratorCli : public testing::Test {
protected:
    // g_dir_make_tmp fills in the XXXXXX and creates the folder, so tests running side by side do
    // not share one. A failing ASSERT here keeps the test body from running.
    void SetUp() override {
        gchar* made = g_dir_make_tmp("asset_gen_test_XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        scratch_ = made;
        g_free(made);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, so cleaning up cannot
        // fail a test.
        std::filesystem::remove_all(scratch_, ignored);
    }

    // The fixed options come first and extra ends the command line, so extra may hold further
    // options as well as files.
    std::vector<std::string> arguments(const std::string& out, const std::vector<std::string>& extra) const {
        std::vector<std::string> all = {"--out", out, "--namespace", "fixture", "--function", "table",
                                        "--root", FIXTURE_DIR};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    std::filesystem::path scratch_;
};

TEST_F(GeneratorCli, GivesTheSameBytesForTheSameInputs) {
    std::vector<std::string> inputs = {"--global-script-hash", "abc.js"};
    // abc.js appears twice on this command line, once as the value of the option and once as a
    // file. Only files count towards the "listed twice" refusal.
    inputs.insert(inputs.end(), fixture_files.begin(), fixture_files.end());
    const std::string first = (scratch_ / "first.cpp").string();
    // The second run writes to another name, so equal bytes also show that the output path does
    // not reach the generated text.
    const std::string second = (scratch_ / "second.cpp").string();
    ASSERT_TRUE(run_generator(arguments(first, inputs)).succeeded);
    ASSERT_TRUE(run_generator(arguments(second, inputs)).succeeded);

    const std::string generated = test_support::read_file(first);
    EXPECT_EQ(generated, test_support::read_file(second));
    // Every page has a list, an empty one when it has no inline script.
    EXPECT_NE(generated.find("{\"/about.html\", {}}"), std::string::npos);
    EXPECT_EQ(generated.find(FIXTURE_DIR), std::string::npos) << "output depends on where the sources are";
}

struct BadInputRow {
    std::string name;
    std::vector<std::string> extra;
    std::string complaint;  // part of the message on standard error
};

void PrintTo(const BadInputRow& row, std::ostream* out) { *out << row.name; }

// Takes the scratch folder from GeneratorCli and adds only the parameter interface. TestWithParam
// would bring in testing::Test a second time.
class GeneratorRefuses : public GeneratorCli, public testing::WithParamInterface<BadInputRow> {};

TEST_P(GeneratorRefuses, WithAMessageAndNoOutput) {
    const std::string out = (scratch_ / "table.cpp").string();
    const GeneratorRun run = run_generator(arguments(out, GetParam().extra));
    EXPECT_FALSE(run.succeeded);
    EXPECT_NE(run.errors.find(GetParam().complaint), std::string::npos) << run.errors;
    // A refused run must not leave a table behind, not even a partial one, or a build could pick
    // it up.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The row name becomes the test name, so it must be unique and made of letters, digits or
// underscores. "./abc.js" counts as a repeat of "abc.js", which means paths are normalised before
// they are compared.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GeneratorRefuses,
    testing::Values(BadInputRow{"MissingFile", {"index.html", "nowhere.js"}, "nowhere.js"},
                    BadInputRow{"Folder", {"docs"}, "docs"},
                    BadInputRow{"MissingHashFile", {"--global-script-hash", "gone.js", "abc.js"}, "gone.js"},
                    BadInputRow{"OutsideTheRoot", {"../CMakeLists.txt"}, "not a path inside the root"},
                    BadInputRow{"Absolute", {"/etc/hostname"}, "not a path inside the root"},
                    BadInputRow{"ListedTwice", {"abc.js", "./abc.js"}, "listed twice"},
                    BadInputRow{"UnknownOption", {"--fast", "abc.js"}, "unknown option --fast"},
                    BadInputRow{"MissingValue", {"--global-script-hash"}, "needs a value"}),
    [](const testing::TestParamInfo<BadInputRow>& info) { return info.param.name; });

}  // namespace
