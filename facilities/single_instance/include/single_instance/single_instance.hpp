#pragma once
// One running copy per user session: the first copy keeps an endpoint that
// later copies find and hand their command line to before they end.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace single_instance {

// Called on the main thread of the first copy, once per hand-over, with the
// later copy's arguments (program name first) and working directory.
using Callback = std::function<void(shell::App&, std::vector<std::string>, std::string)>;

class SingleInstance final : public shell::Facility {
public:
    struct Native;  // the platform's endpoint, defined by the backend

#ifdef _WIN32
    // Settles the question in setup.
    explicit SingleInstance(Callback callback);
#endif
    // With platform state made before the application was built, for a
    // process that settled the question early: every process on Linux
    // (single_instance/linux/facility.hpp).
    SingleInstance(Callback callback, std::unique_ptr<Native> native);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // On Windows a later copy hands over here and gets
    // SetupOutcome::end_process. Where the question cannot be settled, the
    // process goes on as the first copy.
    shell::Result<shell::SetupOutcome> setup(shell::App& app) override;
    // Gives up the endpoint, so a copy started from now on becomes the first.
    void exiting(shell::App& app) override;

private:
    Callback callback_;
    std::unique_ptr<Native> native_;
};

}  // namespace single_instance
