/*
 * Turns a cache of window records into JSON text and back, with one member per label. Reading is
 * strict: each record passes through the typed member readers, and one missing or ill-typed member
 * fails the whole text, so a caller gets a complete cache or an error. Writing uses the same ten
 * member names that reading asks for, so a name changed on one side must change on the other.
 */
#include "window_state/record_json.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace window_state {
namespace {

using nlohmann::json;

// Integers only: a fraction or exponent, or a value outside T, is refused.
template <class T>
std::optional<T> integer_member(const json& record, const char* name) {
    auto member = record.find(name);
    if (member == record.end()) return std::nullopt;
    // The parser stores integers without a minus sign as unsigned, and is_number_integer is true
    // for those too, so this test comes first. For a 32-bit unsigned T, 4294967296 is one above
    // the maximum and is refused here; -1 reaches the signed branch and falls below the minimum of
    // 0.
    if (member->is_number_unsigned()) {
        const auto value = member->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(value);
    }
    if (member->is_number_integer()) {
        const auto value = member->get<std::int64_t>();
        if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
        return static_cast<T>(value);
    }
    return std::nullopt;
}

std::optional<bool> boolean_member(const json& record, const char* name) {
    auto member = record.find(name);
    if (member == record.end() || !member->is_boolean()) return std::nullopt;
    return member->get<bool>();
}

std::optional<Record> parse_record(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto width = integer_member<std::uint32_t>(value, "width");
    auto height = integer_member<std::uint32_t>(value, "height");
    auto x = integer_member<std::int32_t>(value, "x");
    auto y = integer_member<std::int32_t>(value, "y");
    auto prev_x = integer_member<std::int32_t>(value, "prev_x");
    auto prev_y = integer_member<std::int32_t>(value, "prev_y");
    auto maximized = boolean_member(value, "maximized");
    auto visible = boolean_member(value, "visible");
    auto decorated = boolean_member(value, "decorated");
    auto fullscreen = boolean_member(value, "fullscreen");
    // All ten members are required, with no defaults for a missing one; members with other names
    // are ignored.
    if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible ||
        !decorated || !fullscreen) {
        return std::nullopt;
    }
    // Filled by position: the values must stand in the order of Record's fields, and two swapped
    // flags would still compile.
    return Record{*width, *height, *x, *y, *prev_x, *prev_y,
                  *maximized, *visible, *decorated, *fullscreen};
}

}  // namespace

shell::Result<Cache> parse_cache(std::string_view text) {
    // The parser refuses anything but white space after the value.
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error comes back as a discarded value, which has to be caught
    // before the document is used.
    if (document.is_discarded()) return shell::fail(shell::Error::Category::parse, "not valid JSON");
    if (!document.is_object()) {
        return shell::fail(shell::Error::Category::parse, "window states are not a JSON object");
    }
    Cache cache;
    for (const auto& [label, value] : document.items()) {
        auto record = parse_record(value);
        if (!record) {
            return shell::fail(shell::Error::Category::parse,
                               "window state \"" + label + "\" is not a valid record");
        }
        cache.insert_or_assign(label, *record);
    }
    return cache;
}

shell::Result<std::string> write_cache(const Cache& cache) {
    // ordered_json keeps the members in the order they are added.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& [label, record] : cache) {
        // A list made up of pairs that each start with a string becomes a JSON object, not an
        // array.
        document[label] = nlohmann::ordered_json{
            {"width", record.width},         {"height", record.height},
            {"x", record.x},                 {"y", record.y},
            {"prev_x", record.prev_x},       {"prev_y", record.prev_y},
            {"maximized", record.maximized}, {"visible", record.visible},
            {"decorated", record.decorated}, {"fullscreen", record.fullscreen},
        };
    }
    try {
        return document.dump(2);
    } catch (const nlohmann::json::exception& error) {
        // A label that is not valid UTF-8 cannot be written as JSON text.
        return shell::fail(shell::Error::Category::parse, error.what());
    }
}

}  // namespace window_state
