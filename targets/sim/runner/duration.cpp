/*
 * Turns a number followed directly by a unit into nanoseconds.
 */
#include "duration.h"

#include <charconv>

#include "sim/machine.h"

namespace sim {

std::optional<uint64_t> parse_duration(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || value < 0) return std::nullopt;
  const std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
  double scale;
  if (unit.empty() || unit == "s") {
    scale = kSec;
  } else if (unit == "ms") {
    scale = kMs;
  } else if (unit == "us") {
    scale = kUs;
  } else if (unit == "ns") {
    scale = 1;
  } else if (unit == "m" || unit == "min") {
    scale = 60.0 * kSec;
  } else if (unit == "h") {
    scale = 3600.0 * kSec;
  } else {
    return std::nullopt;
  }
  // For "1.5s", value 1.5 times kSec gives 1500 ms. Any suffix, including one after a space, must
  // match a unit exactly, and the product is truncated toward zero.
  return static_cast<uint64_t>(value * scale);
}

}  // namespace sim
