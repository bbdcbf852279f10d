// The POSIX side of the state file: where it lives, and replacing it when
// the writer runs out of room or is killed part-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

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

TEST_F(StateFile, PathIsTheIdentifierFolderInTheRoamingConfigFolder) {
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    auto path = state_file_path("com.example.app");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, root / "com.example.app" / ".window-state.json");
}

TEST_F(StateFile, ARelativeConfigFolderIsIgnoredForTheOneInTheHomeFolder) {
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home != nullptr && home[0] == '/') << "the test needs an absolute HOME";
    for (const char* ignored : {"relative/config", "", "./config"}) {
        ::setenv("XDG_CONFIG_HOME", ignored, 1);
        auto path = state_file_path("com.example.app");
        ASSERT_TRUE(path.has_value()) << ignored;
        EXPECT_EQ(*path, fs::path(home) / ".config" / "com.example.app" / ".window-state.json") << ignored;
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(StateFile, ASaveRemovesTheTemporaryFilesOfDeadWritersOnly) {
    fs::create_directories(folder);
    const std::vector<std::string> stale{".window-state.json.AbC123", ".window-state.json.000000"};
    // Not ours to remove: other names, and a folder with a name like ours.
    const std::vector<std::string> others{".window-state.json.bak", ".window-state.json.AbC1234",
                                          ".window-state.json.AbC12", "other.json.AbC123", ".window-state.json.Dir123"};
    for (const auto& name : stale) write_bytes(folder / name, "{\"principal\": {");
    for (const auto& name : others) write_bytes(folder / name, "x");
    fs::remove(folder / ".window-state.json.Dir123");
    fs::create_directory(folder / ".window-state.json.Dir123");
    // A writer at work holds a lock on its temporary file.
    const std::string live = ".window-state.json.LiVe99";
    write_bytes(folder / live, "{");
    const int writer = ::open((folder / live).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    ASSERT_TRUE(save_cache(file, cache).has_value());
    std::vector<std::string> expected = others;
    expected.push_back(".window-state.json");
    expected.push_back(live);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected);
    EXPECT_EQ(load_cache(file), cache);

    // Once its writer is gone, the next save takes it too.
    ::close(writer);
    ASSERT_TRUE(save_cache(file, cache).has_value());
    std::erase(expected, live);
    EXPECT_EQ(names_in(folder), expected);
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
