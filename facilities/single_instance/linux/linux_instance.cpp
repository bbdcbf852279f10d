#include "single_instance/frame.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/linux/instance.hpp"
#include "single_instance/linux/process.hpp"

namespace single_instance::linux_transport {

Outgoing outgoing_from_process(std::string activation_token) {
    return {own_working_directory(), own_command_line(), std::move(activation_token)};
}

shell::Result<Claim> claim(const EndpointPaths& paths, const std::function<Outgoing()>& outgoing,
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
    auto socket = BoundSocket::bind(paths.socket);
    // A lock without a socket would make every later copy wait and end with
    // nothing shown; without either, each start at least gets a window.
    if (!socket) return std::unexpected(socket.error());
    return Claimed{std::move(*socket), std::move(**lock)};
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
