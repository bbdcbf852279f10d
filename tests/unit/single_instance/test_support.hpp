/*
 * Gives tests a temporary folder and child processes that they can start, signal, read from and
 * wait for. Child's constructor spawns the program with its standard output on a pipe; read_line
 * takes lines from that pipe, and wait collects the exit status. The destructors clean up, so a
 * test that returns early still ends its children and removes its folder. A Child declared after
 * the folder it uses is ended before that folder goes.
 */
#pragma once
// Helpers for the single-instance tests: scratch folders and child processes
// whose standard output is read line by line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace single_instance_test {

// A fresh 0700 folder under /tmp (short, so socket paths fit), removed at the end.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = "/tmp/si-test-XXXXXX";
        // mkdtemp writes the chosen name over the X characters in place, so pattern has to be a
        // writable string. On failure path_ stays empty.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct SpawnOptions {
    std::filesystem::path working_directory{};  // empty: the test's own
    std::vector<std::string> environment{};   // NAME=value, added to the test's own
    std::vector<int> inherited_fds{};         // passed on under the same numbers
};

class Child {
public:
    Child(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
        int out[2];
        // Close-on-exec keeps both pipe ends out of this child and of others started later; the
        // dup2 below gives the child its standard output without that flag. When no pipe can be
        // made, started() stays false.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        for (int fd : options.inherited_fds) {
            // dup2 onto itself clears close-on-exec in the child.
            posix_spawn_file_actions_adddup2(&actions, fd, fd);
        }
        if (!options.working_directory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
        }
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view existing(*entry);
            // The name keeps its equals sign, so adding "HOME=/x" replaces HOME and leaves
            // HOMEPAGE alone. Without the replacement the child would get two entries of one name.
            const auto name = existing.substr(0, existing.find('=') + 1);
            bool replaced = false;
            for (const auto& added : options.environment) replaced |= added.starts_with(name);
            if (!replaced) environment.emplace_back(existing);
        }
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        std::vector<char*> env;
        // Pointers are taken only once the vector is complete, because growing it would move the
        // strings.
        for (auto& entry : environment) env.push_back(entry.data());
        env.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is closed by now, so read_line sees the end of output once the
        // child's side is closed too.
        out_ = out[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // The next line of standard output without its newline; nothing on end
    // of output or when `timeout` passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // Buffered text is served first, so several lines that came in one read are returned
            // one call at a time, even with a timeout of zero.
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd entry{out_, POLLIN, 0};
            // A timeout and an interrupted poll both go round again, where the deadline decides.
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t count = ::read(out_, chunk, sizeof(chunk));
            if (count <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    void signal(int number) const {
        // After wait() or a failed start pid_ is -1, and kill with -1 would signal every process
        // the caller may signal.
        if (pid_ > 0) ::kill(pid_, number);
    }

    // The exit status, or -signal when a signal ended it.
    int wait() {
        if (pid_ <= 0) return status_;
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
        // Clearing pid_ lets later calls return the stored status, and keeps signal() and the
        // destructor off a number that the system may have given to another process. A child ended
        // by SIGKILL is reported as -9.
        pid_ = -1;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string pending_;
};

}  // namespace single_instance_test
