#include <optional>

#include "single_instance/linux/facility.hpp"
#include "single_instance/linux/instance.hpp"
#include "single_instance/linux/process.hpp"
#include "single_instance/single_instance.hpp"

namespace single_instance {

using namespace linux_transport;

struct SingleInstance::Native {
    // Read when the facility is made: the toolkit takes DESKTOP_STARTUP_ID
    // out of the environment when it opens the display.
    std::string activation_token = activation_token_from_environment();
    // Set when the process claimed before the application was built.
    bool claimed_early = false;
    std::optional<Claimed> claimed;
    std::optional<FirstCopy> first_copy;
};

SingleInstance::SingleInstance(Callback callback)
    : callback_(std::move(callback)), native_(std::make_unique<Native>()) {}

SingleInstance::SingleInstance(Callback callback, std::unique_ptr<Native> native)
    : callback_(std::move(callback)), native_(std::move(native)) {}

SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> adopting(Callback callback, std::optional<Claimed> claimed) {
    auto native = std::make_unique<SingleInstance::Native>();
    native->claimed_early = true;
    native->claimed = std::move(claimed);
    return std::make_unique<SingleInstance>(std::move(callback), std::move(native));
}

shell::Result<shell::SetupOutcome> SingleInstance::setup(shell::App& app) {
    if (!native_->claimed_early) {
        auto outgoing = [this] { return outgoing_from_process(native_->activation_token); };
        auto claim = claim_in_session(app.context().config.identifier, outgoing);
        // Where the question cannot be settled, this goes on as a first copy.
        if (!claim) return shell::SetupOutcome::proceed;
        if (auto* later = std::get_if<LaterCopy>(&*claim)) {
            // Ending quietly would leave the user's start answered by nothing.
            if (later->delivery != Delivery::acknowledged) {
                return shell::fail(shell::Error::Category::state, std::string(delivery_text(later->delivery)));
            }
            return shell::SetupOutcome::end_process;
        }
        native_->claimed.emplace(std::get<Claimed>(std::move(*claim)));
    }
    if (!native_->claimed) return shell::SetupOutcome::proceed;

    auto on_handover = [this, &app](Received received) {
        if (!received.activation_token.empty()) {
            app.set_focus_permission(shell::ActivationToken{std::move(received.activation_token)});
        }
        callback_(app, std::move(received.handover.arguments),
                  std::move(received.handover.working_directory));
    };
    native_->first_copy.emplace(serve(std::move(*native_->claimed), nullptr, std::move(on_handover)));
    native_->claimed.reset();
    return shell::SetupOutcome::proceed;
}

void SingleInstance::exiting(shell::App&) {
    native_->first_copy.reset();
    native_->claimed.reset();
}

}  // namespace single_instance
