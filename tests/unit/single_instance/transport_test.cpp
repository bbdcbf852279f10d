// The listener and the sender within one process: the listener on a main
// context that the test thread iterates, senders on other threads.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "shell/file_descriptor.hpp"
#include "single_instance/linux/instance.hpp"
#include "single_instance/linux/listener.hpp"
#include "single_instance/linux/sender.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace single_instance;
using namespace single_instance::linux_transport;
using single_instance_test::ScratchDirectory;

namespace {

// Returns an empty descriptor when the connection fails.
shell::FileDescriptor connect_raw(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    shell::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        fd.reset();
    }
    return fd;
}

// What a raw peer learns after it wrote: the acknowledgement byte, or that
// the listener closed the connection without one.
enum class Answer { acknowledged, closed, other };

// Blocks until the listener answers or closes, so it has to run on another thread while the test
// thread iterates the context. An unexpected byte or another error is reported as other, so it
// cannot pass for a refusal.
Answer answer_of(int fd) {
    char byte = 0;
    const ssize_t count = ::recv(fd, &byte, 1, 0);
    // A close with unread bytes in its buffer arrives as a reset.
    if (count == 0 || (count < 0 && errno == ECONNRESET)) return Answer::closed;
    return count == 1 && byte == acknowledgement ? Answer::acknowledged : Answer::other;
}

// The listener makes progress only while the test thread iterates context_ through pump_until.
// Peer calls that wait for an answer therefore run in std::async, or they would wait for work that
// their own thread has to do. No lock guards received_, because the handler runs on the test
// thread too.
class Transport : public testing::Test {
protected:
    void SetUp() override {
        context_ = g_main_context_new();
        socket_ = scratch_.path() / "app-siw";
    }
    void TearDown() override {
        // The listener goes before the context it was opened on is released.
        listener_.reset();
        g_main_context_unref(context_);
    }

    void listen(ListenerOptions options = {}) {
        auto opened = Listener::open(socket_, context_,
                                     [this](Received received) {
                                         handler_thread_ = std::this_thread::get_id();
                                         received_.push_back(std::move(received));
                                     },
                                     options);
        ASSERT_TRUE(opened.has_value()) << opened.error().describe();
        listener_ = std::move(*opened);
    }

    // Runs the listener's context until `done` holds or `limit` passes.
    template <class Predicate>
    bool pump_until(Predicate done, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds succeeds without
        // an iteration.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The iteration must not block: the condition often depends on another thread, whose
            // progress would not wake this context. The short sleep keeps the loop from spinning.
            g_main_context_iteration(context_, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Sends `frame` from another thread while this one serves it.
    Delivery send(std::string frame, SenderTiming timing = {}) {
        // The lambda copies the frame and the timing. If the pump gives up, get() below still
        // waits for hand_over to return, so the thread does not outlive the fixture's socket_.
        auto delivery = std::async(std::launch::async, [this, frame, timing] {
            return hand_over(socket_, frame, timing);
        });
        EXPECT_TRUE(pump_until([&] { return delivery.wait_for(0ms) == std::future_status::ready; }));
        return delivery.get();
    }

    ScratchDirectory scratch_;
    std::filesystem::path socket_;
    GMainContext* context_ = nullptr;
    std::unique_ptr<Listener> listener_;
    std::vector<Received> received_;
    std::thread::id handler_thread_;
};

TEST_F(Transport, DeliversTheHandoverOnTheListenersThreadAndAcknowledges) {
    listen();
    const std::vector<std::string> arguments{"/usr/bin/app", "", "planta baixa.pdf", "a|b"};
    const auto frame = encode_frame(current_payload_kind, "startup-id_TIME123",
                                    encode_handover("/home/ana/obras", arguments));
    EXPECT_EQ(send(frame), Delivery::acknowledged);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].handover, (Handover{arguments, "/home/ana/obras"}));
    EXPECT_EQ(received_[0].activation_token, "startup-id_TIME123");
    EXPECT_EQ(handler_thread_, std::this_thread::get_id());
    EXPECT_EQ(listener_->open_connections(), 0u);
}

TEST_F(Transport, AcknowledgesOnlyAfterTheHandlerReturned) {
    auto peer = shell::FileDescriptor();
    std::optional<bool> answered_while_handling;
    auto opened = Listener::open(socket_, context_, [&](Received) {
        // The handler runs on the listener's thread, so an acknowledgement sent
        // before it would already sit in the peer's receive queue.
        char byte = 0;
        // MSG_PEEK leaves the byte for answer_of to read, and MSG_DONTWAIT makes recv return -1
        // when nothing has come. The peer is assigned after the listener is opened but before the
        // context first runs, so the handler finds a connected socket here.
        answered_while_handling = ::recv(peer.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
    });
    ASSERT_TRUE(opened.has_value());
    listener_ = std::move(*opened);
    peer = connect_raw(socket_);
    ASSERT_TRUE(peer);
    const auto frame = encode_frame(current_payload_kind, "", "/d");
    ASSERT_EQ(::send(peer.get(), frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    auto answer = std::async(std::launch::async, [&] { return answer_of(peer.get()); });
    ASSERT_TRUE(pump_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), Answer::acknowledged);
    ASSERT_TRUE(answered_while_handling.has_value()) << "the handler never ran";
    EXPECT_FALSE(*answered_while_handling);
}

// A process may claim the endpoint long before its loop exists: later copies
// wait for their answer until it is served.
TEST_F(Transport, AClaimedEndpointMakesTheNextStartALaterCopyAnsweredOnceServed) {
    const EndpointPaths paths{scratch_.path() / "app-sim", socket_};
    auto first = claim(paths, [] { return Outgoing{}; });
    ASSERT_TRUE(first.has_value()) << first.error().describe();
    ASSERT_TRUE(std::holds_alternative<Claimed>(*first));

    auto later = std::async(std::launch::async, [&] {
        return claim(paths, [] { return Outgoing{"/home/ana", {"/usr/bin/app", "-x"}, "token-1"}; });
    });
    // Once its connection waits in the unserved socket's queue, an answer can
    // only come from serving it.
    pollfd pending{std::get<Claimed>(*first).socket.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&pending, 1, 30000), 1) << "the later copy never connected";
    EXPECT_EQ(later.wait_for(0ms), std::future_status::timeout);

    // Declared before served, so that it outlives the handler that refers to it.
    std::vector<Received> received;
    FirstCopy served = serve(std::get<Claimed>(std::move(*first)), context_,
                             [&](Received r) { received.push_back(std::move(r)); });
    ASSERT_TRUE(pump_until([&] { return later.wait_for(0ms) == std::future_status::ready; }));
    auto outcome = later.get();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<LaterCopy>(*outcome));
    EXPECT_EQ(std::get<LaterCopy>(*outcome).delivery, Delivery::acknowledged);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].handover, (Handover{{"/usr/bin/app", "-x"}, "/home/ana"}));
    EXPECT_EQ(received[0].activation_token, "token-1");
}

TEST_F(Transport, AClaimedEndpointDroppedUnservedGivesUpItsSocketAndLock) {
    const EndpointPaths paths{scratch_.path() / "app-sim", socket_};
    {
        // Lives only in this block, so leaving the block unserved must remove the socket file.
        // That the next claim is Claimed again shows that the lock was given up too.
        auto first = claim(paths, [] { return Outgoing{}; });
        ASSERT_TRUE(first.has_value() && std::holds_alternative<Claimed>(*first));
        EXPECT_TRUE(std::filesystem::exists(socket_));
    }
    EXPECT_FALSE(std::filesystem::exists(socket_));
    auto next = claim(paths, [] { return Outgoing{}; });
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<Claimed>(*next));
}

TEST_F(Transport, ACommandLineBeyondTheFrameLimitStillHandsOverWhatFits) {
    const EndpointPaths paths{scratch_.path() / "app-sim", socket_};
    std::vector<Received> received;
    // Claims the endpoint and serves it in one step, on the context that this thread pumps.
    auto first = settle(paths, context_, [&](Received r) { received.push_back(std::move(r)); },
                        [] { return Outgoing{}; });
    ASSERT_TRUE(first.has_value() && std::holds_alternative<FirstCopy>(*first));

    // Twelve arguments of 100 KiB: 1.2 MiB, as a real command line can be.
    std::vector<std::string> arguments{"/usr/bin/app"};
    // Each argument repeats a letter of its own, a to l, so a lost or swapped one shows in the
    // comparison. Folder and program name take 22 bytes with the zero between them, and each
    // argument takes 102401 with its own: ten make 1024032, under 1048576, and an eleventh would
    // make 1126433.
    for (char c = 'a'; c < 'a' + 12; ++c) arguments.emplace_back(100 * 1024, c);
    // A header that claims a token of 4097 bytes is refused further down, so this one of 5000 has
    // to be left out for the frame to be taken at all.
    const Outgoing outgoing{"/home/ana", arguments, std::string(5000, 't')};
    auto later = std::async(std::launch::async, [&] { return claim(paths, [&] { return outgoing; }); });
    ASSERT_TRUE(pump_until([&] { return later.wait_for(0ms) == std::future_status::ready; }));
    auto outcome = later.get();
    ASSERT_TRUE(outcome.has_value() && std::holds_alternative<LaterCopy>(*outcome));
    EXPECT_EQ(std::get<LaterCopy>(*outcome).delivery, Delivery::acknowledged);

    ASSERT_EQ(received.size(), 1u);
    const auto& delivered = received[0].handover;
    EXPECT_EQ(delivered.working_directory, "/home/ana");
    // Whole arguments from the start, as many as fit in 1 MiB: the program name and ten.
    ASSERT_EQ(delivered.arguments.size(), 11u);
    EXPECT_TRUE(std::equal(delivered.arguments.begin(), delivered.arguments.end(), arguments.begin()));
    EXPECT_EQ(received[0].activation_token, "") << "a token over the limit is left out";
}

// The sender repairs its texts once, and measures them as repaired: an
// invalid byte becomes three, which can push a later argument past the limit.
TEST(Frame, CarriesTheCommandLineRepairedAndMeasuredAsRepaired) {
    const std::string fffd = "\xEF\xBF\xBD";
    const Outgoing outgoing{"/d\xFF", {"a\xC0", "bb"}, ""};
    // Repaired: "/d" + U+FFFD (5 bytes), then "a" + U+FFFD (1 + 4): 10 of 12;
    // unrepaired, "bb" would have fitted as well.
    const std::string frame = frame_for(outgoing, FrameLimits{.max_payload_size = 12});
    auto header = parse_frame_header(frame, FrameLimits{});
    ASSERT_TRUE(header.has_value());
    const std::string_view payload = std::string_view(frame).substr(frame_header_size + header->token_size);
    ASSERT_EQ(payload.size(), header->payload_size);
    EXPECT_EQ(payload, "/d" + fffd + "\0a"s + fffd);
}

// A stand-in first copy that holds the lock and drops each connection
// unanswered, as one that is ending does; `on_drop` runs at each drop.
class DroppingFirstCopy {
public:
    DroppingFirstCopy(const EndpointPaths& paths, std::function<void(int)> on_drop)
        : lock_(std::move(*InstanceLock::try_acquire(paths.lock).value())),
          socket_(std::move(BoundSocket::bind(paths.socket).value())) {
        // The thread starts in the body and not in the initialiser list, so every member it uses,
        // stop_ included, is already initialised.
        thread_ = std::thread([this, on_drop = std::move(on_drop)] {
            for (int dropped = 1;; ++dropped) {
                pollfd entry{socket_.fd(), POLLIN, 0};
                // The 100 ms bound how long the destructor waits, since stop_ is looked at only
                // when no connection is pending.
                if (::poll(&entry, 1, 100) <= 0) {
                    if (stop_) return;
                    // Cancels the loop's increment, so that only real connections are counted.
                    --dropped;
                    continue;
                }
                shell::FileDescriptor peer(::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!peer) return;
                // Before the peer learns of it: its next step sees what this did.
                on_drop(dropped);
                peer.reset();
            }
        });
    }
    ~DroppingFirstCopy() {
        // The thread uses the socket and the flag, so it is joined before the members are
        // destroyed. Destroying a std::thread that is still joinable would also end the program.
        stop_ = true;
        thread_.join();
    }
    // Called from the dropping thread, between accept and close, in the test where the first copy
    // ends.
    void release_lock() { lock_.release(); }

private:
    InstanceLock lock_;
    BoundSocket socket_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

TEST(Claim, ALaterCopyNobodyTookReportsItAfterAFewAttempts) {
    ScratchDirectory scratch;
    const EndpointPaths paths{scratch.path() / "app-sim", scratch.path() / "app-siw"};
    // Atomic because the callback writes it on the dropping thread while the test thread reads it.
    std::atomic<int> drops = 0;
    DroppingFirstCopy ending(paths, [&](int count) { drops = count; });
    auto outcome = claim(paths, [] { return Outgoing{"/d", {"app"}, ""}; });
    ASSERT_TRUE(outcome.has_value() && std::holds_alternative<LaterCopy>(*outcome));
    EXPECT_EQ(std::get<LaterCopy>(*outcome).delivery, Delivery::refused);
    // The lock stays held throughout, so claim can neither become the first copy nor get an
    // answer. It connects three times and then reports the refusal.
    EXPECT_EQ(drops, 3);
}

TEST(Claim, ALaterCopyWhoseFirstCopyEndedBecomesTheFirstCopy) {
    ScratchDirectory scratch;
    const EndpointPaths paths{scratch.path() / "app-sim", scratch.path() / "app-siw"};
    // The callback needs the object that it is passed to, so it goes through a pointer set after
    // construction. It runs only on a connection, and the first one comes from the claim below.
    DroppingFirstCopy* ending_copy = nullptr;
    DroppingFirstCopy ending(paths, [&](int) { ending_copy->release_lock(); });
    ending_copy = &ending;
    auto outcome = claim(paths, [] { return Outgoing{"/d", {"app"}, ""}; });
    ASSERT_TRUE(outcome.has_value());
    // The ending copy still has its socket open at this point; giving up the lock was enough to
    // change the role.
    EXPECT_TRUE(std::holds_alternative<Claimed>(*outcome));
}

struct KindRow {
    std::string name;
    std::uint64_t kind;
    std::string payload;
    // Empty when the listener must acknowledge the frame without calling the handler.
    std::optional<Handover> delivered;
};

void PrintTo(const KindRow& row, std::ostream* out) { *out << row.name; }

// Transport is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TransportKinds : public Transport, public testing::WithParamInterface<KindRow> {};

TEST_P(TransportKinds, DeliversKnownKindsAndAcknowledgesEvery) {
    listen();
    EXPECT_EQ(send(encode_frame(GetParam().kind, "", GetParam().payload)), Delivery::acknowledged);
    if (GetParam().delivered) {
        ASSERT_EQ(received_.size(), 1u);
        EXPECT_EQ(received_[0].handover, *GetParam().delivered);
    } else {
        // An unknown kind reaches no handler, yet its sender was answered above like any other and
        // does not see a refusal.
        EXPECT_TRUE(received_.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TransportKinds,
    testing::Values(KindRow{"Current", 1543, "/d\0app\0x"s, Handover{{"app", "x"}, "/d"}},
                    KindRow{"Legacy", 1542, "/d|app|x\0"s, Handover{{"app", "x"}, "/d"}},
                    KindRow{"Empty", 1543, "", Handover{{}, ""}},
                    KindRow{"Other", 7, "/d\0app"s, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct RefusedRow {
    std::string name;
    std::string bytes;
};

void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.name; }

class TransportRefuses : public Transport, public testing::WithParamInterface<RefusedRow> {};

TEST_P(TransportRefuses, ClosesWithoutHandlingAndKeepsServing) {
    listen();
    auto peer = connect_raw(socket_);
    ASSERT_TRUE(peer);
    // The Nothing row sends no bytes and expects 0. The shutdown that follows marks the end of the
    // peer's bytes, so a truncated frame ends at once instead of after a timeout.
    ASSERT_EQ(::send(peer.get(), GetParam().bytes.data(), GetParam().bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(GetParam().bytes.size()));
    ::shutdown(peer.get(), SHUT_WR);
    auto answer = std::async(std::launch::async, [&] { return answer_of(peer.get()); });
    ASSERT_TRUE(pump_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), Answer::closed);
    EXPECT_TRUE(received_.empty());
    EXPECT_EQ(listener_->open_connections(), 0u);

    // A complete frame on a new connection shows that the refusal did not stop the listener.
    EXPECT_EQ(send(encode_frame(current_payload_kind, "", "/d\0app"s)), Delivery::acknowledged);
    EXPECT_EQ(received_.size(), 1u);
}

// Claims sizes with no bytes behind them. They sit at offsets 16 and 20, lowest byte first: 4097
// is 0x1001 and becomes 01 10 00 00.
std::string header_claiming(std::uint32_t token_size, std::uint32_t payload_size) {
    auto frame = encode_frame(current_payload_kind, "", "");
    for (int i = 0; i < 4; ++i) {
        frame[16 + i] = char((token_size >> (8 * i)) & 0xFF);
        frame[20 + i] = char((payload_size >> (8 * i)) & 0xFF);
    }
    return frame;
}

// The size rows go one past the limits of 1 MiB and 4096 bytes, or to the largest 32-bit value.
// HalfAHeader keeps 12 of the 24 header bytes. ShortPayload keeps 27 of 30 bytes, so 3 of the 6
// payload bytes arrive.
INSTANTIATE_TEST_SUITE_P(
    Rows, TransportRefuses,
    testing::Values(
        RefusedRow{"PayloadOverOneMebibyte", header_claiming(0, 1024 * 1024 + 1)},
        RefusedRow{"PayloadOfFourGibibytes", header_claiming(0, 0xFFFFFFFF)},
        RefusedRow{"TokenTooLarge", header_claiming(4097, 0)},
        RefusedRow{"BadMagic", "XXXX" + encode_frame(current_payload_kind, "", "/d").substr(4)},
        RefusedRow{"HalfAHeader", encode_frame(current_payload_kind, "", "/d").substr(0, 12)},
        RefusedRow{"ShortPayload", encode_frame(current_payload_kind, "", "/d\0app"s).substr(0, 27)},
        RefusedRow{"Nothing", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(Transport, TakesAPayloadAtTheLimitInPieces) {
    listen();
    const std::string big(1024 * 1024 - 3, 'a');  // with "/d\0": exactly 1 MiB
    // One byte more is refused in the PayloadOverOneMebibyte row, so the two tests together fix
    // the limit as inclusive.
    const auto frame = encode_frame(current_payload_kind, "", "/d\0"s + big);
    EXPECT_EQ(send(frame), Delivery::acknowledged);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].handover.arguments, std::vector<std::string>{big});
}

TEST_F(Transport, DropsATokenThatNoLauncherWouldProduce) {
    listen();
    // A newline, the DEL character and a byte outside ASCII: each costs the frame its token and
    // nothing else, so the folder still arrives.
    for (const auto& token : {"id\nforged"s, "id\x7F"s, "id\xFF"s}) {
        EXPECT_EQ(send(encode_frame(current_payload_kind, token, "/d")), Delivery::acknowledged);
    }
    ASSERT_EQ(received_.size(), 3u);
    for (const auto& received : received_) {
        EXPECT_EQ(received.activation_token, "");
        EXPECT_EQ(received.handover.working_directory, "/d");
    }
}

TEST_F(Transport, ASilentPeerDoesNotStallOthers) {
    // Timeouts of an hour cannot fire during the test, so the second peer has to be served beside
    // the silent one and not after it.
    listen({.header_timeout = std::chrono::hours(1), .read_timeout = std::chrono::hours(1)});
    auto silent = connect_raw(socket_);
    ASSERT_TRUE(silent);
    // Makes sure that the silent peer holds an accepted connection before the other one arrives.
    ASSERT_TRUE(pump_until([&] { return listener_->open_connections() == 1; }));

    EXPECT_EQ(send(encode_frame(current_payload_kind, "", "/d")), Delivery::acknowledged);
    EXPECT_EQ(received_.size(), 1u);
    // The one left is the silent peer.
    EXPECT_EQ(listener_->open_connections(), 1u);
}

TEST_F(Transport, APeerSilentPastTheHeaderTimeoutIsDropped) {
    // Only the header timeout is short, so the drop has to come from it; the next test swaps the
    // two.
    listen({.header_timeout = 300ms, .read_timeout = std::chrono::hours(1)});
    auto silent = connect_raw(socket_);
    ASSERT_TRUE(silent);
    auto answer = std::async(std::launch::async, [&] { return answer_of(silent.get()); });
    ASSERT_TRUE(pump_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), Answer::closed);
    EXPECT_EQ(listener_->open_connections(), 0u);
    EXPECT_TRUE(received_.empty());
}

TEST_F(Transport, APeerThatStopsAfterItsHeaderIsDroppedAfterTheReadTimeout) {
    listen({.header_timeout = std::chrono::hours(1), .read_timeout = 300ms});
    auto silent = connect_raw(socket_);
    ASSERT_TRUE(silent);
    const std::string frame = encode_frame(current_payload_kind, "", "/d");
    // The header promises a payload of two bytes that never come, so the connection is past the
    // header stage when it stalls.
    ASSERT_EQ(::write(silent.get(), frame.data(), frame_header_size), static_cast<ssize_t>(frame_header_size));
    auto answer = std::async(std::launch::async, [&] { return answer_of(silent.get()); });
    ASSERT_TRUE(pump_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), Answer::closed);
    EXPECT_EQ(listener_->open_connections(), 0u);
    EXPECT_TRUE(received_.empty());
}

TEST_F(Transport, AtTheConnectionLimitTheOldestMakesRoom) {
    listen({.max_connections = 2});
    std::vector<shell::FileDescriptor> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(connect_raw(socket_));
        // Each peer is accepted before the next connects, which makes idle[0] the oldest.
        ASSERT_TRUE(pump_until([&] { return listener_->open_connections() == idle.size(); }));
    }
    auto extra = connect_raw(socket_);
    ASSERT_TRUE(extra);
    auto answer = std::async(std::launch::async, [&] { return answer_of(idle[0].get()); });
    ASSERT_TRUE(pump_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), Answer::closed);
    // The second idle peer and the newcomer remain, so room was made by dropping one connection
    // and no more.
    EXPECT_EQ(listener_->open_connections(), 2u);
}

// Peers of our own uid that connect and then stall, in numbers: a later copy
// that comes after them is still served at once.
struct StallingRow {
    std::string name;
    std::string sent;  // by each peer before it stalls
    int peers;
};

void PrintTo(const StallingRow& row, std::ostream* out) { *out << row.name; }

class TransportStallingPeers : public Transport, public testing::WithParamInterface<StallingRow> {};

TEST_P(TransportStallingPeers, NeverKeepALaterCopyOut) {
    listen();  // the limits the program runs with
    const ListenerOptions defaults;
    std::vector<shell::FileDescriptor> stalling;
    for (int i = 0; i < GetParam().peers; ++i) {
        // All peers connect before the context first runs, so they have to fit in the listening
        // socket's queue together: on a full queue connect would block, and the thread that could
        // empty it is this one.
        stalling.push_back(connect_raw(socket_));
        ASSERT_TRUE(stalling.back());
        const auto& sent = GetParam().sent;
        ASSERT_EQ(::send(stalling.back().get(), sent.data(), sent.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(sent.size()));
    }
    // Past the limit older connections make room for newer ones, so the count settles at the limit
    // and not at the number of peers.
    const auto held = std::min<std::size_t>(GetParam().peers, defaults.max_connections);
    ASSERT_TRUE(pump_until([&] { return listener_->open_connections() == held; }));

    EXPECT_EQ(send(encode_frame(current_payload_kind, "", "/d\0app"s)), Delivery::acknowledged);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].handover, (Handover{{"app"}, "/d"}));
}

// The rows stall at three stages: before any byte, after 12 of the 24 header bytes, and after a
// full header. The last claims exactly 1 MiB, which is within the limit, so the listener goes on
// to wait for the payload.
INSTANTIATE_TEST_SUITE_P(
    Rows, TransportStallingPeers,
    testing::Values(StallingRow{"SixteenSilent", "", 16},
                    StallingRow{"FortySilent", "", 40},
                    StallingRow{"SixteenWithHalfAHeader", encode_frame(current_payload_kind, "", "").substr(0, 12), 16},
                    StallingRow{"SixteenWithAHeaderAndNoPayload", header_claiming(0, 1024 * 1024), 16}),
    [](const auto& info) { return info.param.name; });

TEST_F(Transport, ReplacesAStaleSocketFile) {
    {
        // Bound and closed without removing the file, as a crashed copy leaves it.
        shell::FileDescriptor stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
        // bind creates the file. Nothing ever listens on it and the descriptor closes with this
        // block, so a connection to the path is refused.
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(socket_));
    // Called without pumping the context, since there is no listener yet that could answer.
    EXPECT_EQ(hand_over(socket_, encode_frame(current_payload_kind, "", "/d"),
                        {.attempts = 2, .retry_interval = 1ms}),
              Delivery::no_endpoint);
    // Binding to a path that already exists fails, so opening the listener has to clear the old
    // file first.
    listen();
    EXPECT_EQ(send(encode_frame(current_payload_kind, "", "/d")), Delivery::acknowledged);
}

TEST_F(Transport, RemovesItsSocketFileButNotOneThatReplacedIt) {
    listen();
    listener_.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_));

    listen();
    // Another first copy has meanwhile put its own file there.
    std::filesystem::remove(socket_);
    // The temporary stream creates the file and closes it at the end of the statement. The
    // listener must notice that the path no longer names its own file, or it would take away
    // another copy's endpoint.
    std::ofstream(socket_) << "other";
    listener_.reset();
    EXPECT_TRUE(std::filesystem::exists(socket_));
}

TEST(Sender, FindsNoEndpointWhereNothingListens) {
    ScratchDirectory scratch;
    const auto started = std::chrono::steady_clock::now();
    // Only a lower bound on the time is checked, since a busy machine can lengthen the pauses but
    // not shorten them.
    EXPECT_EQ(hand_over(scratch.path() / "app-siw", encode_frame(current_payload_kind, "", "/d"),
                        {.attempts = 4, .retry_interval = 20ms}),
              Delivery::no_endpoint);
    // Three pauses between four attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);
}

TEST(Sender, GivesUpWhenNoAnswerComesInTime) {
    ScratchDirectory scratch;
    const auto path = scratch.path() / "app-siw";
    // Listens but never accepts: the connection succeeds, no answer follows.
    shell::FileDescriptor mute(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(mute.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The kernel completes connections up to the backlog without any accept, so the sender gets
    // past connect and only the answer timeout ends the call.
    ASSERT_EQ(::listen(mute.get(), 4), 0);
    EXPECT_EQ(hand_over(path, encode_frame(current_payload_kind, "", "/d"),
                        {.answer_timeout = 200ms}),
              Delivery::timed_out);
}

}  // namespace
