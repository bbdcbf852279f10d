/*
 * Builds the text left to right in a fresh string, so inserted values are never searched for
 * placeholders themselves.
 */
#include "shell/interface_texts.hpp"

#include <algorithm>

namespace shell {

std::string fill_text(std::string_view pattern,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    constexpr auto none = std::string_view::npos;
    std::string out;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const auto open = pattern.find('{', at);
        const auto close = open == none ? none : pattern.find('}', open);
        // An unclosed brace ends the search; the tail copy after the loop keeps it.
        if (close == none) break;
        const auto name = pattern.substr(open + 1, close - open - 1);
        // The first pair wins if a name is given twice.
        const auto* value = std::ranges::find(values, name, &std::pair<std::string_view, std::string_view>::first);
        out += pattern.substr(at, open - at);
        if (value == values.end()) {  // not ours: the brace stays, and the search goes on after it
            out += '{';
            // Resuming after the brace, not after `close`, turns "{{count}" with count 5 into
            // "{5".
            at = open + 1;
            continue;
        }
        out += value->second;
        at = close + 1;
    }
    out += pattern.substr(std::min(at, pattern.size()));
    return out;
}

}  // namespace shell
