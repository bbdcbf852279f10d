#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <thread>

#include "shell/startup.hpp"

namespace {

// The size of the calling thread's stack reservation.
std::size_t own_stack_size() {
#ifdef _WIN32
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return high - low;
#else
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
#endif
}

}  // namespace

TEST(StartupThread, RunsWorkOnAThreadWithTheRequestedStack) {
    constexpr std::size_t stack = 8 * 1024 * 1024;
    std::size_t seen = 0;
    bool other_thread = false;
    const auto main_thread = std::this_thread::get_id();
    auto result = shell::run_on_thread(stack, [&] {
        seen = own_stack_size();
        other_thread = std::this_thread::get_id() != main_thread;
        // Deep enough to overflow a small default stack, not an 8 MiB one.
        volatile char big[6 * 1024 * 1024];
        big[0] = 1;
        big[sizeof(big) - 1] = big[0];
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(other_thread);
    EXPECT_GE(seen, stack);
}

TEST(StartupThread, ReportsAThreadThatCannotBeCreated) {
    // A stack larger than the address space cannot be reserved.
    auto result = shell::run_on_thread(std::size_t(1) << 62, [] {});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().describe().find("unable to create thread"), std::string::npos);
}
