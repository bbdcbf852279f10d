#pragma once
// How often the shell brings a page back from an engine failure (a lost web
// or renderer process, a lost browser process): at most `attempts` times
// within any stretch of `stretch`. A window left open for days recovers from
// next week's failure as from today's, while a page that fails on every load
// runs out and is not reloaded for ever.

#include <chrono>
#include <cstddef>
#include <deque>

namespace shell {

class RecoveryBudget {
public:
    using Clock = std::chrono::steady_clock;

    RecoveryBudget(std::size_t attempts, Clock::duration stretch) : attempts_(attempts), stretch_(stretch) {}

    // Spends one attempt at `now` and says whether there was one left; the
    // attempts older than the stretch have come back by then.
    [[nodiscard]] bool spend(Clock::time_point now);

private:
    std::size_t attempts_;
    Clock::duration stretch_;
    std::deque<Clock::time_point> spent_;  // oldest first, all within the stretch
};

}  // namespace shell
