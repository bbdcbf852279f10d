/*
 * Grants an attempt while fewer than attempts_ were granted within the last stretch_; refused
 * calls are not recorded.
 */
#include "shell/recovery_budget.hpp"

namespace shell {

bool RecoveryBudget::spend(Clock::time_point now) {
    while (!spent_.empty() && now - spent_.front() >= stretch_) spent_.pop_front();
    if (spent_.size() >= attempts_) return false;
    spent_.push_back(now);
    return true;
}

}  // namespace shell
