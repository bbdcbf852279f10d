// Any bytes as the state file: the loader accepts or refuses them whole, and
// whatever it accepts is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "window_state/record_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cache = window_state::parse_cache(text);
    if (!cache) return 0;
    const auto written = window_state::write_cache(*cache);
    if (!written) std::abort();  // labels that parsed are valid UTF-8 and must write
    const auto reread = window_state::parse_cache(*written);
    if (!reread || *reread != *cache) std::abort();
    if (window_state::write_cache(*reread) != *written) std::abort();
    return 0;
}
