#include <gtest/gtest.h>

#include <pthread.h>

#include "shell/startup.hpp"

TEST(StartupThread, RunsWorkOnAThreadWithTheRequestedStack) {
    constexpr std::size_t stack = 8 * 1024 * 1024;
    std::size_t seen = 0;
    bool other_thread = false;
    const pthread_t main_thread = pthread_self();
    auto result = shell::run_on_thread(stack, [&] {
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &seen);
        pthread_attr_destroy(&attributes);
        other_thread = !pthread_equal(pthread_self(), main_thread);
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
