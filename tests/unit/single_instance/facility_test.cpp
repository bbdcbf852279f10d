// The facility in a process that claimed its endpoint before building the
// application: it serves what was claimed and never settles a second time,
// which would find the process's own lock held and hand over to itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "single_instance/linux/facility.hpp"
#include "single_instance/linux/instance.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;
using namespace single_instance;
using namespace single_instance::linux_transport;
using single_instance_test::ScratchDirectory;

namespace {

constexpr const char* identifier = "com.example.facility";

struct Call {
    std::vector<std::string> arguments;
    std::string directory;
};

class Adopting : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", scratch_.path().c_str(), 1);
        shell::Context context;
        context.config.identifier = identifier;
        // No display is needed: nothing here builds the application or a window.
        app_ = std::make_unique<shell::App>(std::move(context), std::vector<std::unique_ptr<shell::Facility>>{},
                                            nullptr);
    }

    std::unique_ptr<SingleInstance> facility(std::optional<Claimed> claimed) {
        return adopting([this](shell::App&, std::vector<std::string> arguments,
                               std::string directory) { calls_.push_back({arguments, directory}); },
                        std::move(claimed));
    }

    std::filesystem::path socket() const { return scratch_.path() / (std::string(identifier) + "-siw"); }

    ScratchDirectory scratch_;
    std::unique_ptr<shell::App> app_;
    std::vector<Call> calls_;
};

TEST_F(Adopting, ServesTheClaimedEndpointOnTheUiLoopWithoutSettlingAgain) {
    auto claimed = claim_in_session(identifier, [] { return Outgoing{}; });
    ASSERT_TRUE(claimed.has_value()) << claimed.error().describe();
    auto single = facility(std::get<Claimed>(std::move(*claimed)));

    auto outcome = single->setup(*app_);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, shell::SetupOutcome::proceed);

    auto later = std::async(std::launch::async, [] {
        return claim_in_session(identifier, [] { return Outgoing{"/obra", {"korvena", "planta.pdf"}, ""}; });
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (later.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(later.wait_for(0ms), std::future_status::ready);
    auto handed = later.get();
    ASSERT_TRUE(handed.has_value() && std::holds_alternative<LaterCopy>(*handed));
    EXPECT_EQ(std::get<LaterCopy>(*handed).delivery, Delivery::acknowledged);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].arguments, (std::vector<std::string>{"korvena", "planta.pdf"}));
    EXPECT_EQ(calls_[0].directory, "/obra");

    single->exiting(*app_);
    EXPECT_FALSE(std::filesystem::exists(socket()));
}

TEST_F(Adopting, NothingClaimedGoesOnWithoutAnEndpoint) {
    auto single = facility(std::nullopt);
    auto outcome = single->setup(*app_);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, shell::SetupOutcome::proceed);
    EXPECT_FALSE(std::filesystem::exists(socket()));
    // The lock was not taken either: a start now is a first copy.
    auto next = claim_in_session(identifier, [] { return Outgoing{}; });
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<Claimed>(*next));
}

}  // namespace
