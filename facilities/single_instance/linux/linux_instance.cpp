#include "single_instance/frame.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/linux/instance.hpp"
#include "single_instance/linux/process.hpp"

namespace single_instance::linux_transport {

Outgoing outgoing_from_process(std::string activation_token) {
    return {own_working_directory(), own_command_line(), std::move(activation_token)};
}

shell::Result<Role> settle(const EndpointPaths& paths, GMainContext* context,
                           ReceiveHandler on_handover, const std::function<Outgoing()>& outgoing,
                           const ListenerOptions& listener_options,
                           const SenderTiming& sender_timing) {
    auto lock = InstanceLock::try_acquire(paths.lock);
    if (!lock) return std::unexpected(lock.error());
    if (!lock->has_value()) {
        const Outgoing handed = outgoing();
        const auto frame =
            encode_frame(current_payload_kind, handed.activation_token,
                         encode_handover(handed.working_directory, handed.arguments));
        return LaterCopy{hand_over(paths.socket, frame, sender_timing)};
    }
    auto listener = Listener::open(paths.socket, context, std::move(on_handover), listener_options);
    // A lock without a socket would make every later copy wait and end with
    // nothing shown; without either, each start at least gets a window.
    if (!listener) return std::unexpected(listener.error());
    return FirstCopy(std::move(**lock), std::move(*listener));
}

}  // namespace single_instance::linux_transport
