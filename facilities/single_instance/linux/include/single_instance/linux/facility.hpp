#pragma once
// The facility in a process that settled the single-instance question itself
// before building the application, so that a later copy ends before loading
// the toolkit. Declared here, beside the transport it takes from; defined by
// the facility (target single_instance).

#include <memory>
#include <optional>

#include "single_instance/linux/instance.hpp"
#include "single_instance/single_instance.hpp"

namespace single_instance {

// `claimed` is what claim_in_session left this first copy, or nothing where
// the question could not be settled. Setup then serves that endpoint on the
// UI loop and decides nothing again: settling twice would find this process's
// own lock held and hand over to itself.
[[nodiscard]] std::unique_ptr<SingleInstance> adopting(
    Callback callback, std::optional<linux_transport::Claimed> claimed);

}  // namespace single_instance
