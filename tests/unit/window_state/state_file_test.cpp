#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "window_state/record_json.hpp"
#include "window_state/state_file.hpp"

namespace window_state {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Large enough that writing it takes many write calls' worth of time.
Cache large_cache(std::int32_t seed) {
    Cache cache;
    for (std::int32_t index = 0; index < 1500; ++index) {
        cache["window-" + std::to_string(index)] =
            Record{1000u + static_cast<std::uint32_t>(index), 700, seed, index, -seed, -index, index % 2 == 0,
                   true, index % 3 != 0, false};
    }
    return cache;
}

class StateFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "window-state-test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root / "config" / "com.example.app";
        file = folder / ".window-state.json";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        if (fs::exists(folder)) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    fs::path root;
    fs::path folder;
    fs::path file;
    const Cache cache{{"principal", {1400, 900, 100, 80, 0, 0, false, true, true, false}}};
};

TEST_F(StateFile, PathIsTheIdentifierFolderInTheRoamingConfigFolder) {
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    auto path = state_file_path("com.example.app");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, root / "com.example.app" / ".window-state.json");
}

TEST_F(StateFile, SaveCreatesTheFoldersAndLoadReadsItBack) {
    ASSERT_TRUE(save_cache(file, cache).has_value());
    EXPECT_EQ(read_bytes(file), write_cache(cache).value());
    EXPECT_EQ(load_cache(file), cache);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{".window-state.json"}) << "no temporary file left";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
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
    fs::path target = file;
    if (::geteuid() == 0) {
        // Permissions do not stop root: aim below a plain file instead.
        target = file / "inner.json";
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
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

TEST_F(StateFile, WriteFailingHalfwayLeavesTheOldFileAndNoTemporaryFile) {
    fs::create_directories(folder);
    const std::string old = write_cache(cache).value();
    write_bytes(file, old);
    // A file size limit makes write() fail partway through; the child alone carries it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto saved = save_cache(file, large_cache(2));
        ::_exit(!saved.has_value() && saved.error().message.find("cannot write") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reports the failed write";
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{".window-state.json"});
}

// A process killed at any moment of a save leaves a file that is either the
// old or the new one, never a mix or a truncated text.
TEST_F(StateFile, KillingTheWriterAtAnyPointLeavesAWholeFile) {
    const Cache first = large_cache(1);
    const Cache second = large_cache(2);
    ASSERT_TRUE(save_cache(file, first).has_value());
    // Texts made up front, so the writer spends its time on the file itself.
    const std::string texts[2] = {write_cache(second).value(), write_cache(first).value()};
    // Kills spread over about three saves, however fast this disk is.
    auto one_save = std::chrono::microseconds::max();
    for (int sample = 0; sample < 3; ++sample) {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(replace_file_atomically(file, texts[1]).has_value());
        one_save = std::min(one_save, std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - started));
    }
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::int64_t> delay_us(
        0, std::clamp<std::int64_t>(3 * one_save.count(), 2000, 60000));
    int saw_first = 0;
    int saw_second = 0;
    for (int round = 0; round < 60; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::uint64_t count = 0;; ++count) (void)replace_file_atomically(file, texts[count % 2]);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const auto loaded = parse_cache(read_bytes(file));
        ASSERT_TRUE(loaded.has_value()) << "round " << round << ": " << loaded.error().message;
        if (*loaded == first) {
            ++saw_first;
        } else {
            ASSERT_EQ(*loaded, second) << "round " << round;
            ++saw_second;
        }
    }
    EXPECT_GT(saw_second, 0) << "the writer never got as far as replacing the file";
    EXPECT_GT(saw_first, 0) << "the writer never got as far as a second replacement";
    // Killed saves may leave their temporary file, never a damaged state file.
    for (const auto& name : names_in(folder)) {
        EXPECT_TRUE(name == ".window-state.json" || name.starts_with(".window-state.json.")) << name;
    }
}

}  // namespace
}  // namespace window_state
