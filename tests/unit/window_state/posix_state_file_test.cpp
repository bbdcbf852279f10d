// The POSIX side of the state file: where it lives, and replacing it when
// the writer runs out of room or is killed part-way.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "state_file_fixture.hpp"
#include "window_state/record_json.hpp"
#include "window_state/state_file.hpp"

namespace window_state {
namespace {
namespace calls {

// Stand-ins for the calls that replace a file. While a Watch is active they
// note each call and can stop the process just before a chosen one.
inline constexpr char rename_step = 'R';
inline constexpr char replaced_step = '+';
inline constexpr char failed_step = '!';

struct State {
    bool active = false;
    long made = 0;
    long stop_before = -1;
    int report_to = -1;
    std::string* record = nullptr;
};
State state;

template <typename Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

void write_report(char step) {
    using Write = ssize_t(int, const void*, std::size_t);
    static Write* const real = next<Write>("write");
    while (real(state.report_to, &step, 1) < 0 && errno == EINTR) {
    }
}

void report(char step) {
    if (state.report_to >= 0) write_report(step);
}

void before(char step) {
    if (!state.active) return;
    if (state.made == state.stop_before) ::raise(SIGSTOP);  // the parent kills it here
    ++state.made;
    if (state.record != nullptr) state.record->push_back(step);
    report(step);
}

class Watch {
public:
    enum Mode { record, stop };
    Watch(Mode mode, std::string* recorded, long stop_before = -1, int report_to = -1) {
        state = State{true, 0, mode == stop ? stop_before : -1, report_to, recorded};
    }
    ~Watch() { state = State{}; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

}  // namespace calls
}  // namespace
}  // namespace window_state

// Definitions in the test program take the place of the C library's for the
// writer linked into it; each forwards to the next definition in line.
extern "C" {

int mkostemp(char* pattern, int flags) {
    window_state::calls::before('m');
    static auto* const real = window_state::calls::next<int(char*, int)>("mkostemp");
    return real(pattern, flags);
}

ssize_t write(int descriptor, const void* data, size_t size) {
    window_state::calls::before('w');
    static auto* const real = window_state::calls::next<ssize_t(int, const void*, size_t)>("write");
    return real(descriptor, data, size);
}

int fsync(int descriptor) {
    window_state::calls::before('s');
    static auto* const real = window_state::calls::next<int(int)>("fsync");
    return real(descriptor);
}

int close(int descriptor) {
    window_state::calls::before('c');
    static auto* const real = window_state::calls::next<int(int)>("close");
    return real(descriptor);
}

int rename(const char* from, const char* to) noexcept {
    window_state::calls::before(window_state::calls::rename_step);
    static auto* const real = window_state::calls::next<int(const char*, const char*)>("rename");
    return real(from, to);
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    window_state::calls::before('o');
    static auto* const real = window_state::calls::next<int(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

}  // extern "C"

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

// A forked writer, killed and reaped once, also when a failed assertion
// leaves it stopped.
class Writer {
public:
    explicit Writer(pid_t pid) : pid_(pid) {}
    ~Writer() { kill(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The signal that ended it, or -1.
    int kill() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGKILL);
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return reaped > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }

private:
    pid_t pid_;
};

// The file system changes only at system calls, so stopping the writer just
// before each of its calls in turn and killing it there reaches every state a
// kill at any instant could leave.
TEST_F(StateFile, KillingTheWriterAtAnyPointLeavesAWholeFile) {
    const Cache first = large_cache(1);
    const Cache second = large_cache(2);
    ASSERT_TRUE(save_cache(file, first).has_value());
    // Replacements alternate: the file holds second, first, second, ...
    const std::string texts[2] = {write_cache(second).value(), write_cache(first).value()};

    // One replacement watched in this process gives the calls it makes.
    std::string one_replacement;
    {
        const calls::Watch watch(calls::Watch::record, &one_replacement);
        ASSERT_TRUE(replace_file_atomically(file, texts[1]).has_value());
    }
    ASSERT_NE(one_replacement.find(calls::rename_step), std::string::npos)
        << "the stand-ins saw no rename; the writer's calls went around them: " << one_replacement;

    // Every call of three replacements, so kills land on both directions of the swap.
    const long points = 3 * static_cast<long>(one_replacement.size()) + 1;
    int saw_first = 0;
    int saw_second = 0;
    for (long point = 0; point < points; ++point) {
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            const calls::Watch watch(calls::Watch::stop, nullptr, point, report[1]);
            for (std::uint64_t count = 0;; ++count) {
                const bool replaced = replace_file_atomically(file, texts[count % 2]).has_value();
                calls::report(replaced ? calls::replaced_step : calls::failed_step);
            }
        }
        ::close(report[1]);
        Writer writer{child};
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the writer ended before call " << point;
        ASSERT_EQ(writer.kill(), SIGKILL);

        // The child names each call before making it and marks each finished replacement.
        std::string steps;
        char buffer[256];
        for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            ASSERT_GT(got, 0);
            steps.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(report[0]);
        const auto made = [&](char step) { return static_cast<long>(std::count(steps.begin(), steps.end(), step)); };
        ASSERT_EQ(made(calls::failed_step), 0) << "point " << point << ": " << steps;
        ASSERT_EQ(static_cast<long>(steps.size()) - made(calls::replaced_step), point) << steps;
        // A replacement counts as finished after its rename and the folder's flush.
        const long renamed = made(calls::rename_step);
        ASSERT_TRUE(made(calls::replaced_step) == renamed || made(calls::replaced_step) == renamed - 1) << steps;

        const auto loaded = parse_cache(read_bytes(file));
        ASSERT_TRUE(loaded.has_value()) << "killed before call " << point << " (" << steps << "): "
                                        << loaded.error().message;
        // Each finished rename swapped the whole file; nothing else changed what it holds.
        const bool holds_second = renamed % 2 == 1;
        EXPECT_EQ(*loaded, holds_second ? second : first) << "killed before call " << point << " (" << steps << ")";
        ++(holds_second ? saw_second : saw_first);
    }
    EXPECT_GT(saw_second, 0) << "no kill came after a replacement";
    EXPECT_GT(saw_first, 0) << "no kill came before a replacement or after a second one";
    // Killed saves may leave their temporary file, never a damaged state file.
    for (const auto& name : names_in(folder)) {
        EXPECT_TRUE(name == ".window-state.json" || name.starts_with(".window-state.json.")) << name;
    }
}

}  // namespace
}  // namespace window_state
