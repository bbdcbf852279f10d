#include <cstdlib>
#include <optional>

#include "single_instance/linux/instance.hpp"
#include "single_instance/linux/process.hpp"
#include "single_instance/single_instance.hpp"

namespace single_instance {

using namespace linux_transport;

struct SingleInstance::Native {
    // Read when the facility is made: the toolkit takes DESKTOP_STARTUP_ID
    // out of the environment when it opens the display.
    std::string activation_token = activation_token_from_environment();
    std::optional<FirstCopy> first_copy;
};

SingleInstance::SingleInstance(Callback callback)
    : callback_(std::move(callback)), native_(std::make_unique<Native>()) {}

SingleInstance::~SingleInstance() = default;

shell::Result<shell::SetupOutcome> SingleInstance::setup(shell::App& app) {
    // Fixed base for the fallback folder: copies started with different
    // TMPDIR values must still find each other.
    auto directory = private_directory(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
    if (!directory) return shell::SetupOutcome::proceed;
    auto paths = endpoint_paths(app.context().config.identifier, *directory);
    if (!paths) return shell::SetupOutcome::proceed;

    auto on_handover = [this, &app](Received received) {
        if (!received.activation_token.empty()) {
            app.set_activation_token(std::move(received.activation_token));
        }
        callback_(app, std::move(received.handover.arguments),
                  std::move(received.handover.working_directory));
    };
    auto outgoing = [this] { return outgoing_from_process(native_->activation_token); };
    auto role = settle(*paths, nullptr, std::move(on_handover), outgoing);
    if (!role) return shell::SetupOutcome::proceed;
    if (std::holds_alternative<LaterCopy>(*role)) return shell::SetupOutcome::end_process;
    native_->first_copy.emplace(std::move(std::get<FirstCopy>(*role)));
    return shell::SetupOutcome::proceed;
}

void SingleInstance::exiting(shell::App&) { native_->first_copy.reset(); }

}  // namespace single_instance
