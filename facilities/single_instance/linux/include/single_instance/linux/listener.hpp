#pragma once
// The first copy's end of the hand-over: a Unix stream socket whose
// connections are served on a GLib main context, one frame each.

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/error.hpp"
#include "single_instance/frame.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/linux/endpoint.hpp"

namespace single_instance::linux_transport {

struct Received {
    Handover handover;
    std::string activation_token;  // empty when the sender had none or it was unusable
};
using ReceiveHandler = std::function<void(Received)>;

struct ListenerOptions {
    FrameLimits limits{};
    // A later copy writes its frame as soon as it is connected: a peer that
    // has not sent the header by then is not one and is dropped.
    std::chrono::milliseconds header_timeout{500};
    // A peer that has not sent the rest of its frame by then is dropped.
    std::chrono::milliseconds read_timeout{5000};
    // At this many open connections, a new one makes room by dropping the
    // oldest, so idle peers can never keep a later copy out.
    std::size_t max_connections = 16;
};

class Listener {
public:
    // Serves `socket` on `context` (nullptr: the global default context,
    // which the UI loop runs), connections already waiting included. Only
    // peers of this process's uid are served; `handler` is called once per
    // frame of a known payload kind, and the peer is acknowledged after it returns.
    [[nodiscard]] static std::unique_ptr<Listener> serve(BoundSocket socket, GMainContext* context,
                                                         ReceiveHandler handler,
                                                         ListenerOptions options = {});

    // BoundSocket::bind, then serve.
    [[nodiscard]] static shell::Result<std::unique_ptr<Listener>> open(
        std::filesystem::path socket_path, GMainContext* context, ReceiveHandler handler,
        ListenerOptions options = {});

    // Closes the socket and removes its file, unless another copy has put
    // its own socket there meanwhile.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    [[nodiscard]] std::size_t open_connections() const noexcept;

    struct State;

private:
    explicit Listener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace single_instance::linux_transport
