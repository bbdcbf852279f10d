/*
 * Ties a claim won before the application was built to the application's life. adopting stores the
 * claim, setup turns it into a running listener, and exiting gives up whichever of the two is
 * held.
 */
#include <optional>

#include "single_instance/linux/facility.hpp"
#include "single_instance/linux/instance.hpp"
#include "single_instance/single_instance.hpp"

namespace single_instance {

using namespace linux_transport;

// The process settled the question before building the application
// (facility.hpp); the facility serves what it claimed.
struct SingleInstance::Native {
    std::optional<Claimed> claimed;
    std::optional<FirstCopy> first_copy;
};

SingleInstance::SingleInstance(Callback callback, std::unique_ptr<Native> native)
    : callback_(std::move(callback)), native_(std::move(native)) {}

SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> adopting(Callback callback, std::optional<Claimed> claimed) {
    auto native = std::make_unique<SingleInstance::Native>();
    native->claimed = std::move(claimed);
    return std::make_unique<SingleInstance>(std::move(callback), std::move(native));
}

shell::Result<shell::SetupOutcome> SingleInstance::setup(shell::App& app) {
    // Without a claim there is nothing to listen on, and the application starts as usual.
    if (!native_->claimed) return shell::SetupOutcome::proceed;

    // This keeps this object and app by reference, so the listener must end before either of them
    // does.
    auto on_handover = [this, &app](Received received) {
        if (!received.activation_token.empty()) {
            // The permission is set first, so that it is in place when the callback runs.
            app.set_focus_permission(shell::ActivationToken{std::move(received.activation_token)});
        }
        callback_(app, std::move(received.handover.arguments),
                  std::move(received.handover.working_directory));
    };
    // A null context means GLib's default main context.
    native_->first_copy.emplace(serve(std::move(*native_->claimed), nullptr, std::move(on_handover)));
    // A moved-from optional still counts as filled; without the reset, a second setup would serve
    // an emptied claim.
    native_->claimed.reset();
    return shell::SetupOutcome::proceed;
}

void SingleInstance::exiting(shell::App&) {
    native_->first_copy.reset();
    native_->claimed.reset();
}

}  // namespace single_instance
