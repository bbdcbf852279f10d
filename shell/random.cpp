/*
 * Fills buffers with random bytes from the operating system and reports a failure as an error
 * instead of handing out a partly filled buffer as good.
 */
#include "shell/random.hpp"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace shell {

Result<> system_random(std::span<std::uint8_t> bytes) {
#ifdef _WIN32
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        return fail(Error::Category::platform, "BCryptGenRandom failed", static_cast<std::int64_t>(status));
    }
#else
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so the loop goes on from where the last call
    // stopped. A signal that interrupts it is no failure and leads to another try.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail_errno(Error::Category::platform, "getrandom", errno);
        }
        filled += static_cast<std::size_t>(got);
    }
#endif
    return {};
}

Result<std::uint64_t> system_random_u64() {
    std::uint8_t bytes[sizeof(std::uint64_t)];
    if (auto drawn = system_random(bytes); !drawn) return std::unexpected(std::move(drawn.error()));
    std::uint64_t value = 0;
    // Copying avoids an unaligned or aliased read; byte order is irrelevant for random bits.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace shell
