#include "handoff_world.hpp"

#include <gio/gio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <thread>

#include "opener/opener.hpp"

extern char** environ;

namespace handoff {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* marker_url = "https://marker.invalid/settle?done#end";

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Starts `argv` with its standard output on a pipe; gives the pid and the
// read end of the pipe.
std::pair<pid_t, int> spawn_with_output(const std::vector<std::string>& argv, bool quiet = false) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int status = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (status != 0) {
        close(pipe_ends[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return {pid, pipe_ends[0]};
}

// The first line the process writes, waiting half a minute at most.
std::string first_line(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    throw std::runtime_error("no answer from a helper process: " + line);
}

// The whole of a file under /proc, or "" when its process ended meanwhile.
// A process can end between the listing of /proc and the read, and then the
// open or the read fails (ENOENT, ESRCH); std::ifstream's buffer throws on a
// failed read, so this reads with the system calls and treats any failure as
// a process that is gone.
std::string read_proc_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            text.clear();
            break;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// Whether every process this one started, apart from `helpers`, has ended.
// Launched programs are children (orphans come back here, see set_up), and an
// ended one stays a zombie until reaped, so this sees each of them.
bool launches_ended(std::initializer_list<pid_t> helpers) {
    const pid_t self = getpid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
        if (std::find(helpers.begin(), helpers.end(), pid) != helpers.end()) continue;
        const std::string stat = read_proc_file(entry.path() / "stat");
        // "pid (name) state parent ...": the name may hold anything, so read after its last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        pid_t parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        if (parent == self && state != 'Z' && state != 'X') return false;
    }
    return true;
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::pair<pid_t, std::string> start_bus() {
    auto [pid, out] = spawn_with_output({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                         /*quiet=*/true);
    auto address = first_line(out);
    close(out);
    return {pid, address};
}

std::vector<Launch> read_log(const fs::path& log) {
    std::vector<Launch> launches;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Split by hand: an empty last field (an empty startup id) counts.
        std::vector<std::string> fields{{}};
        for (char c : line) {
            if (c == '\t') {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        launches.push_back({fields.front(), {fields.begin() + 1, fields.end()}});
    }
    return launches;
}

class Registration : public testing::Environment {
public:
    void SetUp() override { world().set_up(); }
    void TearDown() override { world().tear_down(); }
};

[[maybe_unused]] testing::Environment* const registration =
    testing::AddGlobalTestEnvironment(new Registration);

}  // namespace

World& world() {
    static World instance;
    return instance;
}

void PrintTo(const Launch& launch, std::ostream* out) {
    *out << launch.role << '(';
    for (std::size_t i = 0; i < launch.arguments.size(); ++i) {
        *out << (i ? ", " : "") << '"' << launch.arguments[i] << '"';
    }
    *out << ')';
}

std::string plain_file_uri(const fs::path& path) { return "file://" + path.string(); }

void World::set_up() {
    // Programs a launcher starts through an intermediate process still end up
    // as children here, where settle() can see whether they have finished.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("PR_SET_CHILD_SUBREAPER");
    std::string pattern = (fs::temp_directory_path() / "korvena-handoff-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    downloads_ = root_ / "home" / "Downloads";
    log_ = root_ / "launches.log";
    fs::create_directories(downloads_);

    const auto data = root_ / "data";
    const auto config = root_ / "config";
    const auto system_data = root_ / "system-data";
    fs::create_directories(system_data);
    // The MIME database only: no system-wide application may answer.
    fs::create_directory_symlink("/usr/share/mime", system_data / "mime");
    fs::create_directories(root_ / "system-config");
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    const auto recorder = root_ / "bin" / "record";
    write_file(recorder,
               "#!/bin/sh\n"
               "line=$1\n"
               "shift\n"
               "for argument in \"$@\"; do line=\"$line\t$argument\"; done\n"
               "printf '%s\\n' \"$line\" >> '" + log_.string() + "'\n");
    fs::permissions(recorder, fs::perms::owner_all);

    struct Handler {
        const char* role;
        const char* code;
        std::vector<const char*> types;
    };
    const std::vector<Handler> handlers = {
        {"browser", "%u", {"x-scheme-handler/http", "x-scheme-handler/https"}},
        {"mail", "%u", {"x-scheme-handler/mailto"}},
        {"pdf", "%f", {"application/pdf"}},
        {"office", "%f",
         {"text/csv", "application/msword", "application/vnd.ms-excel",
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
        {"folder", "%f", {"inode/directory"}},
    };
    std::string defaults = "[Default Applications]\n";
    for (const auto& handler : handlers) {
        const std::string id = std::string("korvena-test-") + handler.role + ".desktop";
        std::string types;
        for (const auto* type : handler.types) {
            types += std::string(type) + ";";
            defaults += std::string(type) + "=" + id + "\n";
        }
        write_file(data / "applications" / id,
                   "[Desktop Entry]\nType=Application\nName=" + std::string(handler.role) +
                       "\nExec=" + recorder.string() + " " + handler.role + " " + handler.code +
                       "\nMimeType=" + types + "\n");
    }
    write_file(config / "mimeapps.list", defaults);

    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_DIRS", system_data.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "system-config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");

    std::tie(main_bus_pid_, main_bus_) = start_bus();
    std::tie(empty_bus_pid_, empty_bus_) = start_bus();
    use_main_bus();
}

void World::tear_down() {
    stop(file_manager_pid_);
    use_main_bus();
    // GIO's shared session connection would end this process once its bus goes.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
    stop(main_bus_pid_);
    stop(empty_bus_pid_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void World::clear() { write_file(log_, ""); }

std::vector<Launch> World::wait_for(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto launches = read_log(log_);
    while (launches.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        launches = read_log(log_);
    }
    return launches;
}

std::vector<Launch> World::observed(std::size_t expected) {
    if (expected > 0) static_cast<void>(wait_for(expected));
    return settle();
}

std::vector<Launch> World::settle() {
    const auto marker = opener::open(marker_url);
    if (!marker) throw std::runtime_error("the marker did not open: " + marker.error().message);
    // Each launch is a program that logs itself and ends; once all that were
    // started have ended, the log holds every one of them and the marker.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!launches_ended({main_bus_pid_, empty_bus_pid_, file_manager_pid_})) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("a launched program never ended");
        std::this_thread::sleep_for(10ms);
    }
    auto launches = read_log(log_);
    const Launch expected{"browser", {marker_url}};
    if (std::find(launches.begin(), launches.end(), expected) == launches.end()) {
        throw std::runtime_error("the marker never reached the browser");
    }
    std::erase(launches, expected);
    return launches;
}

void World::start_file_manager() {
    if (file_manager_pid_ > 0) return;
    use_main_bus();
    auto [pid, out] = spawn_with_output({FAKE_FILE_MANAGER, log_.string()});
    file_manager_pid_ = pid;
    const auto line = first_line(out);
    close(out);
    if (line != "ready") throw std::runtime_error("the stand-in file manager said: " + line);
}

void World::use_bus_without_file_manager() { setenv("DBUS_SESSION_BUS_ADDRESS", empty_bus_.c_str(), 1); }
void World::use_unreachable_bus() {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
}
void World::use_main_bus() { setenv("DBUS_SESSION_BUS_ADDRESS", main_bus_.c_str(), 1); }

fs::path World::make_file(const std::string& name) const {
    const auto path = downloads_ / name;
    write_file(path, "conteudo de teste\n");
    return path;
}

}  // namespace handoff
