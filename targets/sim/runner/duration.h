// Parsing of durations given on the command line ("10s", "250ms", "2m", "1h", "5us").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

// Nanoseconds, or nothing when the text is not a duration. A bare number means seconds.
std::optional<uint64_t> parse_duration(std::string_view text);

}  // namespace sim
