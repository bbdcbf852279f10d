#include "shell/unicode.hpp"
#include "single_instance/frame.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/linux/instance.hpp"
#include "single_instance/linux/process.hpp"

#include <optional>

namespace single_instance::linux_transport {
namespace {

// A first copy that is closing refuses or is gone; the next attempt may find
// its lock free and become the first copy. A first copy that takes the frame
// and never answers is not asked again.
constexpr int claim_attempts = 3;

bool worth_another_attempt(Delivery delivery) {
    return delivery == Delivery::refused || delivery == Delivery::no_endpoint;
}

}  // namespace

std::string frame_for(const Outgoing& outgoing, const FrameLimits& limits) {
    // The running copy reads nothing but the fact that it was asked: what
    // does not fit the frame is left out rather than the whole hand-over.
    const std::string_view token =
        outgoing.activation_token.size() <= limits.max_token_size ? outgoing.activation_token : std::string_view();
    std::string directory = shell::make_valid_utf8(outgoing.working_directory);
    if (directory.size() > limits.max_payload_size) directory.clear();
    std::size_t size = directory.size();
    std::vector<std::string> arguments;
    for (const auto& argument : outgoing.arguments) {
        std::string repaired = shell::make_valid_utf8(argument);
        if (size + 1 + repaired.size() > limits.max_payload_size) break;
        size += 1 + repaired.size();
        arguments.push_back(std::move(repaired));
    }
    return encode_frame(current_payload_kind, token, encode_handover(directory, arguments));
}

Outgoing outgoing_from_process(std::string activation_token) {
    return {own_working_directory(), own_command_line(), std::move(activation_token)};
}

shell::Result<Claim> claim(const EndpointPaths& paths, const std::function<Outgoing()>& outgoing,
                           const SenderTiming& sender_timing) {
    std::optional<std::string> frame;
    std::optional<InstanceLock> held;
    for (int attempt = 1;; ++attempt) {
        auto lock = InstanceLock::try_acquire(paths.lock);
        if (!lock) return std::unexpected(lock.error());
        if (lock->has_value()) {
            held = std::move(**lock);
            break;
        }
        if (!frame) frame = frame_for(outgoing(), FrameLimits{});
        const Delivery delivery = hand_over(paths.socket, *frame, sender_timing);
        if (attempt == claim_attempts || !worth_another_attempt(delivery)) return LaterCopy{delivery};
    }
    auto socket = BoundSocket::bind(paths.socket);
    // A lock without a socket would make every later copy wait and end with
    // nothing shown; without either, each start at least gets a window.
    if (!socket) return std::unexpected(socket.error());
    return Claimed{std::move(*socket), std::move(*held)};
}

shell::Result<Claim> claim_in_session(std::string_view identifier,
                                      const std::function<Outgoing()>& outgoing) {
    auto paths = session_endpoint(identifier);
    if (!paths) return std::unexpected(paths.error());
    return claim(*paths, outgoing);
}

FirstCopy serve(Claimed claimed, GMainContext* context, ReceiveHandler on_handover,
                const ListenerOptions& listener_options) {
    return FirstCopy(std::move(claimed.lock),
                     Listener::serve(std::move(claimed.socket), context, std::move(on_handover),
                                     listener_options));
}

shell::Result<Role> settle(const EndpointPaths& paths, GMainContext* context,
                           ReceiveHandler on_handover, const std::function<Outgoing()>& outgoing,
                           const ListenerOptions& listener_options,
                           const SenderTiming& sender_timing) {
    auto claimed = claim(paths, outgoing, sender_timing);
    if (!claimed) return std::unexpected(claimed.error());
    if (auto* later = std::get_if<LaterCopy>(&*claimed)) return *later;
    return serve(std::get<Claimed>(std::move(*claimed)), context, std::move(on_handover),
                 listener_options);
}

}  // namespace single_instance::linux_transport
