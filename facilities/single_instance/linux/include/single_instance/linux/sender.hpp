#pragma once
// The later copy's end of the hand-over.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace single_instance::linux_transport {

struct SenderTiming {
    int attempts = 40;  // to find a listening first copy
    std::chrono::milliseconds retry_interval{25};
    // From the connection to the acknowledgement, sending included.
    std::chrono::milliseconds answer_timeout{10000};
};

enum class Delivery {
    no_endpoint,   // nothing listened within the attempts
    refused,       // the first copy closed the connection without acknowledging
    timed_out,     // no acknowledgement in time
    acknowledged,  // the first copy handled the frame
};

// What happened, in words, for an error message.
[[nodiscard]] std::string_view delivery_text(Delivery delivery);

// Blocks for at most about attempts × retry_interval + answer_timeout.
[[nodiscard]] Delivery hand_over(const std::filesystem::path& socket_path, std::string_view frame,
                                 const SenderTiming& timing = {});

}  // namespace single_instance::linux_transport
