/*
 * Turns 16-bit PWM levels into the share of the period a colour is lit, as this board's PWM
 * truncates them, and records each LED change with its virtual time through a board listener the
 * trace installs on construction and removes on destruction.
 */
#include "led_trace.h"

#include <cstdio>

#include "sim/machine.h"

namespace system_test {

namespace {

// 180 MHz over 3 kHz gives 60,000 counts per period.
constexpr uint64_t kPwmPeriodCounts = 180'000'000 / 3000;

}  // namespace

double led_share(uint16_t level) {
  // Truncates as the board does: level 65535 gives 60000 * 65535 / 65536 = 59999 counts, a share
  // of 0.99998.
  const uint64_t duty = kPwmPeriodCounts * level / 65536;
  return static_cast<double>(duty) / static_cast<double>(kPwmPeriodCounts);
}

sim::board::LedLevels led_shares(uint16_t red, uint16_t green, uint16_t blue) {
  return {led_share(red), led_share(green), led_share(blue)};
}

bool same_levels(const sim::board::LedLevels& a, const sim::board::LedLevels& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

std::string describe(const sim::board::LedLevels& levels) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.6f, %.6f, %.6f)", levels.red, levels.green, levels.blue);
  return text;
}

LedTrace::LedTrace() {
  // The board reports colours rounded to 8 bits; the levels are read at the same instant.
  sim::board::on_led_change([this](uint32_t /*rgb*/) {
    changes_.push_back({sim::Machine::instance().now_ns(), sim::board::led_levels()});
  });
}

// Removes the listener so the board never calls a lambda holding a destroyed this.
LedTrace::~LedTrace() { sim::board::on_led_change(nullptr); }

std::vector<LedTrace::Change> LedTrace::since(uint64_t from_ns) const {
  std::vector<Change> out;
  for (const Change& c : changes_) {
    if (c.time_ns >= from_ns) out.push_back(c);
  }
  return out;
}

}  // namespace system_test
