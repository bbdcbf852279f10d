/*
 * Delivers one frame to the running copy and waits for its one-byte answer. hand_over connects
 * with a limited number of attempts, sends the frame in as many pieces as the socket takes, and
 * then reads the answer. The socket never blocks, so all waiting happens in wait_for against a
 * single deadline.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <thread>

#include "shell/file_descriptor.hpp"
#include "single_instance/frame.hpp"
#include "single_instance/linux/sender.hpp"

namespace single_instance::linux_transport {
namespace {

using Clock = std::chrono::steady_clock;

// Non-blocking, so a first copy whose backlog is full counts as a failed
// attempt instead of holding this process indefinitely.
shell::FileDescriptor connect_once(const sockaddr_un& address) {
    shell::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fd;
    // A Unix socket connects at once or fails, with EAGAIN when the backlog is full, so there is
    // no pending connection to wait for.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        fd.reset();
    }
    return fd;
}

// false when the deadline passed or the descriptor failed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    while (true) {
        // Rounding up keeps the last fraction: with 0.4 ms left, rounding down would give 0 and
        // end the wait early. The time left is worked out anew after each interrupted poll.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // An error or hang-up also counts as ready; the send or recv that follows finds out which
        // it was.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::string_view delivery_text(Delivery delivery) {
    switch (delivery) {
        case Delivery::no_endpoint: return "the running copy could not be reached";
        case Delivery::refused: return "the running copy did not take the hand-over";
        case Delivery::timed_out: return "the running copy did not answer in time";
        case Delivery::acknowledged: return "handed over";
    }
    return "unknown hand-over result";
}

Delivery hand_over(const std::filesystem::path& socket_path, std::string_view frame,
                   const SenderTiming& timing) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.native().size() >= sizeof(address.sun_path)) return Delivery::no_endpoint;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size());

    shell::FileDescriptor fd;
    for (int attempt = 0; attempt < timing.attempts; ++attempt) {
        fd = connect_once(address);
        if (fd) break;
        // No sleep follows the last attempt, so three attempts wait at most twice.
        if (attempt + 1 < timing.attempts) std::this_thread::sleep_for(timing.retry_interval);
    }
    if (!fd) return Delivery::no_endpoint;

    // One deadline covers both sending and the answer, but not the connection attempts above.
    const auto deadline = Clock::now() + timing.answer_timeout;
    while (!frame.empty()) {
        // Without MSG_NOSIGNAL, a first copy that closes early would end this process with SIGPIPE
        // instead of an EPIPE error.
        const ssize_t sent = ::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            frame.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd.get(), POLLOUT, deadline)) {
                // wait_for returns false for a passed deadline and for a failed poll alike; the
                // clock tells them apart.
                return Clock::now() >= deadline ? Delivery::timed_out : Delivery::refused;
            }
        } else {
            return Delivery::refused;
        }
    }
    while (true) {
        if (!wait_for(fd.get(), POLLIN, deadline)) {
            return Clock::now() >= deadline ? Delivery::timed_out : Delivery::refused;
        }
        char answer = 0;
        const ssize_t count = ::recv(fd.get(), &answer, 1, 0);
        if (count == 1) return answer == acknowledgement ? Delivery::acknowledged : Delivery::refused;
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // A count of zero lands here too: the first copy closed the connection without answering,
        // as its listener does after a timeout.
        return Delivery::refused;
    }
}

}  // namespace single_instance::linux_transport
