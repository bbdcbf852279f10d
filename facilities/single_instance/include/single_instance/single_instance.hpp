#pragma once
// One running copy per user session: the first copy keeps an endpoint that
// later copies find and hand their command line to before they end.

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace single_instance {

// Called on the main thread of the first copy, once per hand-over, with the
// later copy's arguments (program name first) and working directory.
using Callback = std::function<void(shell::App&, std::vector<std::string>, std::string)>;

class SingleInstance final : public shell::Facility {
public:
    explicit SingleInstance(Callback callback);
    ~SingleInstance() override;
    [[nodiscard]] std::string_view name() const override { return "single-instance"; }
    shell::Result<shell::SetupOutcome> setup(shell::App& app) override;

private:
    Callback callback_;
};

}  // namespace single_instance
