#pragma once
// Runs a piece of start-up work on a thread of its own with a stack of a
// given size, and waits for it. Keeps deep work (large parsers, generated
// tables) off the main thread's stack.

#include <cstddef>
#include <functional>

#include "shell/error.hpp"

namespace shell {

// Fails only when the thread cannot be created or joined.
Result<> run_on_thread(std::size_t stack_bytes, std::function<void()> work);

}  // namespace shell
