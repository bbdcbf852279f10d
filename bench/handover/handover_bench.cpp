// How long a second start of the program lives, and how long until the
// running copy's window has the focus, against the exec of a trivial
// program in the same run. Runs its own Xvfb, window manager and private
// home; needs nothing from the caller's session.
//
//   build/bench/handover/bench_handover   (scripts/bench runs it too)
//
// The summary at the end gives the second start's extra life over the
// trivial program (target: under 50 ms) and the ratio of the two, and the
// same for the facility's sender alone. The program's executable decides
// before it loads the toolkit and the engine, so the two should be close.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Starts argv[0], searched for in PATH, with its output and errors sent to /dev/null, and returns
// without waiting; the caller reaps the process with wait_for. A failed start throws.
pid_t spawn(const std::vector<std::string>& argv, int keep_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, null, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null, STDERR_FILENO);
    // Duplicating the descriptor onto itself keeps it open under the same number in the child, so
    // the number can be passed on the command line.
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the call; the cast only satisfies the
    // signature. The list has to end with a null pointer.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of -1, and pid is not to be relied on after a
    // failure, hence the reset.
    if (::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
    if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so only EINTR is tried again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// Xvfb, openbox, a private home and the program's first copy, for the whole run.
class Session {
public:
    // The order matters: children inherit the environment, so it is complete before the first
    // spawn; the display number comes from Xvfb, and the window manager has to be up before the
    // program's window is looked for in the manager's list.
    Session() {
        char pattern[] = "/tmp/handover-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch folder");
        home_ = pattern;
        for (const char* sub : {"run", ".config", ".cache", ".local/share"}) {
            std::filesystem::create_directories(home_ / sub);
        }
        // The runtime directory has to be open to its owner alone, mode 0700, whatever the umask
        // gave it.
        std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("DESKTOP_STARTUP_ID");
        ::unsetenv("XDG_ACTIVATION_TOKEN");

        int display_pipe[2];
        if (::pipe(display_pipe) != 0) throw std::runtime_error("no pipe");
        ::fcntl(display_pipe[0], F_SETFD, FD_CLOEXEC);
        // Xvfb picks a free display and writes its number and a newline to the pipe. The parent
        // closes its own write end right after, so the read below meets end of file instead of
        // blocking if Xvfb dies first.
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0",
                       "1280x800x24", "-nolisten", "tcp", "-noreset"},
                      display_pipe[1]);
        ::close(display_pipe[1]);
        std::string number;
        char c = 0;
        while (::read(display_pipe[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(display_pipe[0]);
        // Output of "99" and a newline gives DISPLAY ":99"; an empty number means that the pipe
        // closed or the line ended without one.
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) throw std::runtime_error("cannot open the display");
        root_ = DefaultRootWindow(display_);
        active_atom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);

        wm_ = spawn({"openbox", "--sm-disable"});
        // A window manager sets this property on the root window once it is running.
        wait_until([&] { return window_property(root_, "_NET_SUPPORTING_WM_CHECK").has_value(); });

        first_ = spawn({KORVENA_PROGRAM});
        // The condition also stores the window found, which second_start later compares with the
        // active one.
        wait_until([&] { return (main_window_ = find_main_window()) != 0; });
        // Another window to take the focus away between rounds.
        other_ = XCreateSimpleWindow(display_, root_, 40, 40, 400, 300, 0, 0, 0xffffff);
        XStoreName(display_, other_, "bench-other");
        XMapWindow(display_, other_);
        // Without this mask the server would send no PropertyNotify for the root window, and
        // second_start would never see the focus change.
        XSelectInput(display_, root_, PropertyChangeMask);
        XSync(display_, False);
    }

    ~Session() {
        // The connection closes before Xvfb is stopped, since Xlib ends the whole process when it
        // loses its server. The processes then go in reverse order of their start.
        if (display_ != nullptr) XCloseDisplay(display_);
        for (pid_t pid : {first_, wm_, xvfb_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                wait_for(pid);
            }
        }
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // Gives the focus to the other window and waits until the manager agrees.
    void focus_elsewhere() {
        // Asked again while it has not taken: a window still being mapped ignores the request.
        wait_until([&] {
            if (active_window() == other_) return true;
            request_activation(other_);
            return false;
        });
        XSync(display_, True);  // drop the property events of this step
    }

    // Both times count from the same moment, just before the spawn, so neither includes the
    // other's end.
    struct Round {
        Milliseconds life;
        Milliseconds focus;
    };

    // One second start: its exec to its exit, and to the main window's focus.
    Round second_start(const std::vector<std::string>& argv) {
        const auto start = Clock::now();
        const pid_t pid = spawn(argv);
        // A pidfd turns readable when the process ends, so one poll can wait for the exit and for
        // X events together, whichever comes first.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        std::optional<Clock::time_point> exited, focused;
        while (!exited || !focused) {
            // The 100 ms limit lets the loop reach its deadline check even when nothing arrives.
            pollfd fds[2] = {{pidfd, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
            ::poll(fds, 2, 100);
            // The pidfd stays readable after the exit, so `!exited` keeps the process from being
            // reaped twice.
            if (!exited && (fds[0].revents & POLLIN)) {
                exited = Clock::now();
                // The program ends with 0 only when the running copy acknowledged the start. Any
                // other end, a signal included, makes the round worthless and stops the benchmark.
                if (int status = wait_for(pid); !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    throw std::runtime_error("the second start did not end with status 0");
                }
            }
            // Runs whatever poll reported: the round trip in active_window can move events from
            // the socket into Xlib's own queue, where poll cannot see them.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                // The event names the property but not its value, so the active window is read
                // afresh; a change to some other window does not count.
                if (!focused && event.type == PropertyNotify && event.xproperty.atom == active_atom_ &&
                    active_window() == main_window_) {
                    focused = Clock::now();
                }
            }
            if (Clock::now() - start > std::chrono::seconds(20)) throw std::runtime_error("no hand-over");
        }
        ::close(pidfd);
        return {*exited - start, *focused - start};
    }

private:
    // Checks every 20 ms for up to 30 seconds. The predicate runs repeatedly, which
    // focus_elsewhere uses to send its request again.
    template <class Predicate>
    void wait_until(Predicate done) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (Clock::now() > deadline) throw std::runtime_error("the session did not come up");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Gives nothing when the property is absent, and an empty list when it exists without 32-bit
    // items. At most 4096 items are read.
    std::optional<std::vector<unsigned long>> window_property(Window window, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 4096, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
            data == nullptr) {
            return std::nullopt;
        }
        std::vector<unsigned long> values;
        if (format == 32) {
            // Xlib hands over 32-bit items as an array of long, which is 64 bits wide on 64-bit
            // Linux, so reading them as 32-bit integers would give wrong values.
            auto* items = reinterpret_cast<unsigned long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
        return values;
    }

    // Returns 0 for no active window, which cannot equal main_window_ because the constructor
    // waited for that to be non-zero.
    Window active_window() {
        auto active = window_property(root_, "_NET_ACTIVE_WINDOW");
        return active && !active->empty() ? (*active)[0] : 0;
    }

    // Takes the first managed window whose title is exactly the program's; 0 means not there yet.
    Window find_main_window() {
        auto clients = window_property(root_, "_NET_CLIENT_LIST");
        if (!clients) return 0;
        for (unsigned long client : *clients) {
            char* name = nullptr;
            if (XFetchName(display_, client, &name) && name != nullptr) {
                const bool ours = std::strcmp(name, "KORVENA") == 0;
                XFree(name);
                if (ours) return client;
            }
        }
        return 0;
    }

    void request_activation(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = active_atom_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: not subject to focus-stealing rules
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root window with the masks a window manager listens on, so the manager gets
        // the request, not the window itself.
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display_);
    }

    std::filesystem::path home_;
    pid_t xvfb_ = -1, wm_ = -1, first_ = -1;
    Display* display_ = nullptr;
    Window root_ = 0, other_ = 0, main_window_ = 0;
    Atom active_atom_ = 0;
};

// Benchmark functions receive only their state, so they reach the session through this pointer,
// set while main's `running` exists.
Session* session = nullptr;

// A zero means that the benchmark did not run, for instance because of a filter, and main leaves
// out the lines that need it.
struct Means {
    double trivial_life = 0, second_life = 0, second_focus = 0, sender_life = 0, sender_focus = 0;
} means;

void TrivialProgram(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        wait_for(spawn({"/bin/true"}));
        const Milliseconds life = Clock::now() - start;
        // The library expects seconds: a life of 1.5 ms is passed as 0.0015.
        state.SetIterationTime(life.count() / 1000.0);
        total += life.count();
    }
    // The library may call the function several times with different iteration counts; each call
    // overwrites the mean, so the last one stays.
    means.trivial_life = total / static_cast<double>(state.iterations());
}

void measure_second_start(benchmark::State& state, const std::vector<std::string>& argv, double& mean_life,
                          double& mean_focus) {
    double life = 0, focus = 0;
    for (auto _ : state) {
        // Moving the focus away is preparation: the manual time leaves it out of the reported
        // time, the pause out of the CPU time.
        state.PauseTiming();
        session->focus_elsewhere();
        state.ResumeTiming();
        const auto round = session->second_start(argv);
        state.SetIterationTime(round.life.count() / 1000.0);
        life += round.life.count();
        focus += round.focus.count();
    }
    const auto n = static_cast<double>(state.iterations());
    mean_life = life / n;
    mean_focus = focus / n;
    state.counters["focus_ms"] = mean_focus;
}

// The program itself, started again.
void SecondStart(benchmark::State& state) {
    measure_second_start(state, {KORVENA_PROGRAM}, means.second_life, means.second_focus);
}

// Only the hand-over: a small process with the facility's sender and nothing
// else, speaking to the same running copy. The difference to SecondStart is
// what the program's executable costs beyond the hand-over itself.
void SenderOnly(benchmark::State& state) {
    // Session's constructor has set the variable to its private folder, so this reaches the copy
    // started there.
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/com.korvena.desktop-siw";
    measure_second_start(state, {SINGLE_INSTANCE_PEER, "--send", socket}, means.sender_life, means.sender_focus);
}

// The minimum times are seconds of manual time: at 20 ms a start, 2.0 asks for about 100 starts.
BENCHMARK(TrivialProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SecondStart)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SenderOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        // The session lives only inside this block, so its processes are stopped before the
        // summary, and also when an exception leaves the block.
        Session running;
        session = &running;
        benchmark::RunSpecifiedBenchmarks();
        session = nullptr;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "handover_bench: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    if (means.trivial_life > 0 && means.second_life > 0) {
        // Both lives include the spawn and the exec, so the difference leaves what the program
        // adds: 6.0 ms against 1.0 ms gives 5.0 ms extra and 6.00x.
        const double extra = means.second_life - means.trivial_life;
        std::printf("second start: %.1f ms life (%.2fx the trivial program's %.1f ms; %.1f ms extra, target < 50), "
                    "window focused after %.1f ms\n",
                    means.second_life, means.second_life / means.trivial_life, means.trivial_life, extra,
                    means.second_focus);
    }
    if (means.trivial_life > 0 && means.sender_life > 0) {
        std::printf("sender alone: %.1f ms life (%.2fx the trivial program's; %.1f ms extra), window focused after %.1f ms\n",
                    means.sender_life, means.sender_life / means.trivial_life,
                    means.sender_life - means.trivial_life, means.sender_focus);
    }
    if (means.second_life > 0 && means.sender_life > 0) {
        std::printf("second start against the sender alone: %.2fx (%+.1f ms)\n",
                    means.second_life / means.sender_life, means.second_life - means.sender_life);
    }
    return 0;
}
