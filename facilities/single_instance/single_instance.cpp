// Placeholder until the single-instance facility lands: every copy is first.
#include "single_instance/single_instance.hpp"

namespace single_instance {

SingleInstance::SingleInstance(Callback callback) : callback_(std::move(callback)) {}
SingleInstance::~SingleInstance() = default;
shell::Result<shell::SetupOutcome> SingleInstance::setup(shell::App&) {
    return shell::SetupOutcome::proceed;
}

}  // namespace single_instance
