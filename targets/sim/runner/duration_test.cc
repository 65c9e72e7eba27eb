/*
 * Table test of parse_duration.
 */
#include "duration.h"

#include <gtest/gtest.h>

#include "sim/machine.h"

namespace {

TEST(Duration, ParsesUnitsAndRejectsTheRest) {
  struct Case {
    const char* text;
    std::optional<uint64_t> ns;
  };
  // Covers each unit, a bare number as seconds, and fractions, and rejects an empty text, a unit
  // alone, negatives, a space before the unit and unknown units.
  const Case cases[] = {
      {"10s", 10 * sim::kSec}, {"10", 10 * sim::kSec},  {"250ms", 250 * sim::kMs}, {"1.5s", 1500 * sim::kMs},
      {"5us", 5 * sim::kUs},   {"2m", 120 * sim::kSec}, {"1h", 3600 * sim::kSec},  {"", std::nullopt},
      {"s", std::nullopt},     {"-1s", std::nullopt},   {"10 s", std::nullopt},    {"3days", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::parse_duration(c.text), c.ns) << c.text;
}

}  // namespace
