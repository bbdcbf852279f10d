#pragma once
// Deciding at start-up whether this process is the first copy: the first
// copy keeps the lock and listens; a later copy hands over and should end.
// The decision (claim) and the serving of hand-overs (serve) are apart, so a
// process can decide before it has loaded what its event loop needs.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "single_instance/linux/endpoint.hpp"
#include "single_instance/linux/listener.hpp"
#include "single_instance/linux/sender.hpp"

namespace single_instance::linux_transport {

class FirstCopy {
public:
    FirstCopy(InstanceLock lock, std::unique_ptr<Listener> listener)
        : lock_(std::move(lock)), listener_(std::move(listener)) {}
    FirstCopy(FirstCopy&&) noexcept = default;
    FirstCopy& operator=(FirstCopy&&) noexcept = default;
    ~FirstCopy() { release(); }

    // The lock goes first, then the socket: a copy started in between
    // becomes the next first copy rather than finding nobody.
    void release() noexcept {
        lock_.release();
        listener_.reset();
    }

    [[nodiscard]] Listener* listener() const noexcept { return listener_.get(); }

private:
    InstanceLock lock_;
    std::unique_ptr<Listener> listener_;
};

// A later copy; only an acknowledged delivery reached the first copy.
struct LaterCopy {
    Delivery delivery;
};

// A first copy's endpoint before anything serves it: later copies can
// already connect and wait for their answer.
struct Claimed {
    // Declared in this order so the lock goes first, as in FirstCopy::release.
    BoundSocket socket;
    InstanceLock lock;
};

using Claim = std::variant<Claimed, LaterCopy>;
using Role = std::variant<FirstCopy, LaterCopy>;

// What a later copy hands over.
struct Outgoing {
    std::string working_directory;
    std::vector<std::string> arguments;
    std::string activation_token;
};

// The frame that hands `outgoing` over within `limits`: its texts repaired to
// valid UTF-8 (a command line holds whatever bytes it was given), arguments
// that would not fit are left out from the first that does not, an oversized
// activation token or working directory is left empty, so the hand-over
// itself always goes through.
[[nodiscard]] std::string frame_for(const Outgoing& outgoing, const FrameLimits& limits);

// This process's own working directory, command line and activation token.
[[nodiscard]] Outgoing outgoing_from_process(std::string activation_token);

// Takes the lock at `paths.lock`. Holding it makes this the first copy,
// bound to `paths.socket`; finding it held makes this a later copy, which
// hands `outgoing()` over before returning. A hand-over that was refused or
// found no listener is tried again from the lock, a few times, since the
// first copy may just be ending. An error means the question could
// not be settled (and no lock is kept).
[[nodiscard]] shell::Result<Claim> claim(const EndpointPaths& paths,
                                         const std::function<Outgoing()>& outgoing,
                                         const SenderTiming& sender_timing = {});

// claim() at the session's endpoint for `identifier` (session_endpoint).
[[nodiscard]] shell::Result<Claim> claim_in_session(std::string_view identifier,
                                                    const std::function<Outgoing()>& outgoing);

// Serves a claimed endpoint's hand-overs on `context` (Listener::serve).
[[nodiscard]] FirstCopy serve(Claimed claimed, GMainContext* context, ReceiveHandler on_handover,
                              const ListenerOptions& listener_options = {});

// claim(), then serve() as the first copy.
[[nodiscard]] shell::Result<Role> settle(const EndpointPaths& paths, GMainContext* context,
                                         ReceiveHandler on_handover,
                                         const std::function<Outgoing()>& outgoing,
                                         const ListenerOptions& listener_options = {},
                                         const SenderTiming& sender_timing = {});

}  // namespace single_instance::linux_transport
