#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "state_file_fixture.hpp"
#include "window_state/record_json.hpp"
#include "window_state/state_file.hpp"

namespace window_state {
namespace {

using testing::large_cache;
using testing::names_in;
using testing::read_bytes;
using testing::StateFile;
using testing::write_bytes;
namespace fs = std::filesystem;

TEST_F(StateFile, SaveCreatesTheFoldersAndLoadReadsItBack) {
    ASSERT_TRUE(save_cache(file, cache).has_value());
    EXPECT_EQ(read_bytes(file), write_cache(cache).value());
    EXPECT_EQ(load_cache(file), cache);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{".window-state.json"}) << "no temporary file left";
#ifndef _WIN32
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(StateFile, SaveReplacesTheOldFile) {
    fs::create_directories(folder);
    write_bytes(file, std::string(100000, 'x'));
    ASSERT_TRUE(save_cache(file, cache).has_value());
    EXPECT_EQ(load_cache(file), cache);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{".window-state.json"});
}

TEST_F(StateFile, MissingFileGivesAnEmptyCache) {
    EXPECT_TRUE(load_cache(file).empty());
    EXPECT_FALSE(fs::exists(folder)) << "loading creates nothing";
}

TEST_F(StateFile, DamagedFileGivesAnEmptyCacheAndIsLeftAlone) {
    fs::create_directories(folder);
    const std::string damaged = write_cache(cache).value().substr(0, 60);
    write_bytes(file, damaged);
    EXPECT_TRUE(load_cache(file).empty());
    EXPECT_EQ(read_bytes(file), damaged);
}

TEST_F(StateFile, FailedSaveLeavesTheOldFile) {
    fs::create_directories(folder);
    const std::string old = write_cache(cache).value();
    write_bytes(file, old);
    // A file where a folder should be stops any writer; permissions do not stop root.
    fs::path target = file / "inner.json";
#ifndef _WIN32
    if (::geteuid() != 0) {
        target = file;
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
#endif
    EXPECT_FALSE(save_cache(target, large_cache(1)).has_value());
    EXPECT_EQ(read_bytes(file), old);
}

TEST_F(StateFile, FailedRenameRemovesTheTemporaryFile) {
    // A folder in the file's place: everything but the rename succeeds.
    fs::create_directories(file / "occupied");
    const auto saved = save_cache(file, cache);
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().message.find("cannot replace"), std::string::npos) << saved.error().message;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{".window-state.json"});
}

// A process killed at any moment of a save leaves a file that is either the
// old or the new one, never a mix or a truncated text.
// What can sit at the state file's path instead of a file of ours. Each gives
// an empty cache at once: no exception, no wait, nothing large read.
struct BadStateFile {
    std::string name;
    std::function<void(const fs::path& file)> make;
};

void PrintTo(const BadStateFile& row, std::ostream* out) { *out << row.name; }

class BadStateFiles : public StateFile, public ::testing::WithParamInterface<BadStateFile> {};

// Valid JSON, padded with spaces to `size` bytes.
std::string padded_state(std::size_t size) {
    std::string text = write_cache(Cache{{"principal", {1400, 900, 100, 80, 0, 0, false, true, true, false}}}).value();
    text.resize(size, ' ');
    return text;
}

TEST_P(BadStateFiles, GiveAnEmptyCacheAtOnce) {
    fs::create_directories(folder);
    GetParam().make(file);
    // A read that blocks fails the test instead of hanging it.
    auto loaded = std::async(std::launch::async, [&] { return load_cache(file); });
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read blocked";
    EXPECT_TRUE(loaded.get().empty());
}

std::vector<BadStateFile> bad_state_files() {
    std::vector<BadStateFile> rows{
        {"Folder", [](const fs::path& file) { fs::create_directory(file); }},
        {"OverTheSizeBound", [](const fs::path& file) { write_bytes(file, padded_state(max_state_file_size + 1)); }},
    };
#ifndef _WIN32
    rows.push_back({"Fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }});
    rows.push_back({"LinkToADevice", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }});
    rows.push_back({"DanglingLink", [](const fs::path& file) { fs::create_symlink(file.string() + ".gone", file); }});
#endif
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, BadStateFiles, ::testing::ValuesIn(bad_state_files()),
                         [](const auto& info) { return info.param.name; });

TEST_F(StateFile, AFileAtTheSizeBoundIsRead) {
    fs::create_directories(folder);
    write_bytes(file, padded_state(max_state_file_size));
    EXPECT_EQ(load_cache(file).size(), 1u);
}

}  // namespace
}  // namespace window_state
