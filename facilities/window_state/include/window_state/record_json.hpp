#pragma once
// The JSON text of the cache: one object of window label -> record, each
// record with its ten members in a fixed order, pretty-printed with two
// spaces and no line break after the final brace.

#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "window_state/record.hpp"

namespace window_state {

// All or nothing: a text that is not one object of valid records, or has
// anything but white space after it, is refused whole. Members of a record
// may come in any order; members beyond the ten are ignored.
[[nodiscard]] shell::Result<Cache> parse_cache(std::string_view text);

[[nodiscard]] shell::Result<std::string> write_cache(const Cache& cache);

}  // namespace window_state
