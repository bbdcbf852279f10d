// The Linux transport across real processes: copies of single_instance_peer,
// which settles its role exactly as the facility does.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "shell/file_descriptor.hpp"
#include "single_instance/frame.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/linux/endpoint.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;
using namespace single_instance_test;
namespace fs = std::filesystem;

namespace {

const std::string peer_program = SINGLE_INSTANCE_PEER;

struct Line {
    std::vector<std::string> args;
    std::string cwd;
    std::string token;
};

std::optional<Line> handover_line(Child& child, std::chrono::milliseconds timeout = 30s) {
    auto text = child.read_line(timeout);
    if (!text) return std::nullopt;
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        // ADD_FAILURE is used because the ASSERT macros only work in functions that return void.
        ADD_FAILURE() << "not a hand-over line: " << *text;
        return std::nullopt;
    }
    // On this non-const object a missing key reads as null, whose conversion throws and so fails
    // the test.
    return Line{json["args"].get<std::vector<std::string>>(), json["cwd"], json["token"]};
}

class Processes : public testing::Test {
protected:
    // The scratch folder is the peer's first argument, so the copies of one test share a lock and
    // a socket while other tests have their own. The extras follow it, which puts "--wait-fd"
    // second, where the peer looks for it.
    std::unique_ptr<Child> start(std::vector<std::string> extra = {}, SpawnOptions options = {}) {
        std::vector<std::string> argv{peer_program, scratch.path().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(argv, options);
    }

    // A first copy, ready to accept hand-overs.
    std::unique_ptr<Child> start_first() {
        // The peer prints "first" after it has settled its role, so once this line is read there
        // is a socket to connect to. A hand-over that arrives before the peer's loop runs waits in
        // the socket's queue.
        auto first = start();
        EXPECT_EQ(first->read_line(), "first");
        return first;
    }

    // These names repeat what endpoint_paths makes of the identifier that the peer passes to it,
    // and must follow if either changes.
    fs::path socket() const { return scratch.path() / "com.example.peer-siw"; }
    fs::path lock() const { return scratch.path() / "com.example.peer-sim"; }

    // Children are locals of the test bodies, so they are killed and reaped before this member
    // removes the folder.
    ScratchDirectory scratch;
};

TEST_F(Processes, FirstCopyReceivesTheLaterCopysCommandLineAndFolder) {
    auto first = start_first();
    const auto folder = scratch.path() / "obra 7 - ção";
    fs::create_directory(folder);
    // Both token variables are set to show that XDG_ACTIVATION_TOKEN wins; the start without it
    // further down falls back to DESKTOP_STARTUP_ID. The byte FF is not valid UTF-8 and must
    // arrive as U+FFFD, which also keeps the peer's JSON output valid.
    auto later = start({"planta.pdf", "", "a|b", "inv\xFFlido"},
                       {.working_directory = folder,
                        .environment = {"XDG_ACTIVATION_TOKEN=kwin-7f3a", "DESKTOP_STARTUP_ID=x11-9"}});
    EXPECT_EQ(later->read_line(), "later acknowledged");
    EXPECT_EQ(later->wait(), 0);

    auto line = handover_line(*first);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->cwd, folder.string());
    const std::vector<std::string> expected{peer_program, scratch.path().string(), "planta.pdf", "",
                                            "a|b", "inv\xEF\xBF\xBDlido"};
    EXPECT_EQ(line->args, expected);
    EXPECT_EQ(line->token, "kwin-7f3a");

    auto x11 = start({}, {.environment = {"DESKTOP_STARTUP_ID=x11-9"}});
    EXPECT_EQ(x11->read_line(), "later acknowledged");
    auto second = handover_line(*first);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->token, "x11-9");
}

TEST_F(Processes, EightCopiesStartedAtOnceLeaveExactlyOneFirstCopy) {
    int start_line[2];
    ASSERT_EQ(::pipe(start_line), 0);
    // Copies inherit only the read end. The write end is marked close-on-exec below, so if the
    // test process dies the waiting copies read end of file and exit with status 2 instead of
    // blocking.
    shell::FileDescriptor read_end(start_line[0]), write_end(start_line[1]);
    ::fcntl(write_end.get(), F_SETFD, FD_CLOEXEC);
    std::vector<std::unique_ptr<Child>> copies;
    for (int i = 0; i < 8; ++i) {
        copies.push_back(start({"--wait-fd", std::to_string(read_end.get())},
                               {.inherited_fds = {read_end.get()}}));
    }
    // Each copy reads one byte, so eight bytes in one write let all eight go at about the same
    // time.
    ASSERT_EQ(::write(write_end.get(), "12345678", 8), 8);

    Child* first = nullptr;
    int later = 0;
    for (auto& copy : copies) {
        // Each copy has its own pipe, so reading them in turn loses nothing. The winner prints its
        // role before its loop delivers any hand-over, which makes the role the first line of
        // every copy.
        const auto role = copy->read_line();
        ASSERT_TRUE(role.has_value());
        if (*role == "first") {
            EXPECT_EQ(first, nullptr) << "two first copies";
            first = copy.get();
        } else {
            EXPECT_EQ(*role, "later acknowledged");
            EXPECT_EQ(copy->wait(), 0);
            ++later;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(later, 7);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(handover_line(*first).has_value());
}

TEST_F(Processes, ACopyKilledWithSigkillDoesNotStopTheNextFromBeingFirst) {
    auto crashed = start_first();
    crashed->signal(SIGKILL);
    EXPECT_EQ(crashed->wait(), -SIGKILL);
    ASSERT_TRUE(fs::exists(socket())) << "a killed copy leaves its socket file";

    auto next = start_first();
    auto later = start({"depois"});
    EXPECT_EQ(later->read_line(), "later acknowledged");
    auto line = handover_line(*next);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->args.back(), "depois");
}

TEST_F(Processes, AClosingFirstCopyReleasesTheLockThenRemovesItsSocket) {
    auto first = start_first();
    first->signal(SIGTERM);
    // Printed after release() has returned, so the files can be checked from here on. The lock
    // file stays, and its presence alone must not keep the next copy from being first.
    EXPECT_EQ(first->read_line(), "released");
    EXPECT_EQ(first->wait(), 0);
    EXPECT_FALSE(fs::exists(socket()));
    EXPECT_TRUE(fs::exists(lock()));
    auto next = start_first();
}

TEST_F(Processes, ALaterCopyThatFindsNoSocketEndsWithStatusZero) {
    // The lock is held, but nobody listens (a first copy between the two steps, or hung).
    auto held = single_instance::linux_transport::InstanceLock::try_acquire(lock());
    // The outer value says that the attempt worked, the inner one that the lock was obtained. It
    // is held to the end of the test, so the started copy cannot become the first.
    ASSERT_TRUE(held.has_value() && held->has_value());
    auto later = start();
    EXPECT_EQ(later->read_line(), "later no_endpoint");
    EXPECT_EQ(later->wait(), 0);
}

TEST_F(Processes, AnOversizedFrameIsRefusedAndTheFirstCopyCarriesOn) {
    auto first = start_first();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket().c_str(), sizeof(address.sun_path) - 1);
    shell::FileDescriptor hostile(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(::connect(hostile.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Two mebibytes of payload, more than the first copy takes.
    const std::string payload(2 * 1024 * 1024, 'x');
    // The result of the send below is ignored because the listener may close before it has taken
    // all the bytes. MSG_NOSIGNAL turns a broken pipe into an error instead of a SIGPIPE, which
    // would end the test program.
    const auto frame = single_instance::encode_frame(single_instance::current_payload_kind, "", payload);
    ::send(hostile.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    char answer = 0;
    EXPECT_LE(::recv(hostile.get(), &answer, 1, 0), 0) << "refused without an acknowledgement";

    auto later = start({"depois"});
    EXPECT_EQ(later->read_line(), "later acknowledged");
    auto line = handover_line(*first);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->args.back(), "depois");
}

TEST_F(Processes, APeerOfAnotherUserIsRefused) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to run the other peer as user nobody (setpriv)";
    }
    // Open the way for nobody, so that only the listener's own check stands.
    ::chmod(scratch.path().c_str(), 0755);
    // The other user may have no way into the build folder, so the program is copied to the
    // scratch folder opened above.
    const auto program = scratch.path() / "peer";
    fs::copy_file(peer_program, program);
    ::chmod(program.c_str(), 0755);
    auto first = start_first();
    ::chmod(socket().c_str(), 0666);

    // With "--send" the peer skips settling a role and never touches the lock. The answer
    // "refused" instead of "no_endpoint" shows that it did connect and was then turned away.
    Child stranger({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    program.string(), "--send", socket().string()},
                   {.working_directory = scratch.path()});
    EXPECT_EQ(stranger.read_line(), "later refused");
    EXPECT_EQ(stranger.wait(), 0);

    // The next line the first copy prints is this own-user copy's, not the stranger's.
    auto own = start({"nosso"});
    EXPECT_EQ(own->read_line(), "later acknowledged");
    auto line = handover_line(*first);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->args.back(), "nosso");
}

}  // namespace
