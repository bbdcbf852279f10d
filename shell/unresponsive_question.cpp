/*
 * Times a question about something unresponsive: it falls due after_ past the first report, can be
 * asked once, and wait restarts the delay.
 */
#include "shell/unresponsive_question.hpp"

#include <utility>

namespace shell {

void UnresponsiveQuestion::unresponsive(Clock::time_point now) {
    // Repeated reports keep the first time, so they cannot postpone the question.
    if (!since_) since_ = now;
}

bool UnresponsiveQuestion::responsive() {
    since_.reset();
    // Tells the caller whether a question was still open.
    return std::exchange(asked_, false);
}

std::optional<UnresponsiveQuestion::Clock::time_point> UnresponsiveQuestion::due_at() const {
    if (!since_ || asked_) return std::nullopt;
    return *since_ + after_;
}

bool UnresponsiveQuestion::ask(Clock::time_point now) {
    auto due = due_at();
    if (!due || now < *due) return false;
    asked_ = true;
    return true;
}

void UnresponsiveQuestion::wait(Clock::time_point now) {
    // Without an open question there is nothing to postpone.
    if (!asked_) return;
    asked_ = false;
    since_ = now;
}

void UnresponsiveQuestion::reload() {
    asked_ = false;
    since_.reset();
}

}  // namespace shell
