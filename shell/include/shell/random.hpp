#pragma once
// The system's cryptographic random source.

#include <cstdint>
#include <span>

#include "shell/error.hpp"

namespace shell {

// Fills `bytes` from the system's cryptographic random source.
[[nodiscard]] Result<> system_random(std::span<std::uint8_t> bytes);

// Draws 8 bytes from the same source.
[[nodiscard]] Result<std::uint64_t> system_random_u64();

}  // namespace shell
