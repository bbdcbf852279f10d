#pragma once
// When to ask the user about a page that does not respond. A busy page (a
// long script, a loaded system) is not a dead one: the engine reports it
// again and again while it works, so nothing is done at the first report.
// Once the page has not responded for `after`, the user is asked whether to
// wait or to reload; "wait" asks again only after another such stretch; a
// page that responds again withdraws the question.

#include <chrono>
#include <optional>

namespace shell {

class UnresponsiveQuestion {
public:
    using Clock = std::chrono::steady_clock;

    explicit UnresponsiveQuestion(Clock::duration after) : after_(after) {}

    // The engine reports the page unresponsive; repeated reports change nothing.
    void unresponsive(Clock::time_point now);
    // The page responds again. True when the question is up and must be withdrawn.
    [[nodiscard]] bool responsive();
    // When the question is due, while the page does not respond and it is not up.
    [[nodiscard]] std::optional<Clock::time_point> due_at() const;
    // At `now`: whether the question goes up now (it is then up until answered or withdrawn).
    [[nodiscard]] bool ask(Clock::time_point now);
    // The user chose to wait: asked again after another stretch, if the page still does not respond.
    void wait(Clock::time_point now);
    // The user chose to reload: the page starts afresh.
    void reload();
    [[nodiscard]] bool asked() const { return asked_; }

private:
    Clock::duration after_;
    std::optional<Clock::time_point> since_;  // when the current stretch of waiting began
    bool asked_ = false;
};

}  // namespace shell
