// The status light as the board shows it, for system tests: every change of the LED's PWM
// outputs with its virtual time, and the share of time a 16-bit PWM level lights a colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"

namespace system_test {

// The share of the PWM period a level keeps a colour lit on this board (3 kHz at 180 MHz:
// 60,000 counts, duty = period * level / 65536, truncated).
double led_share(uint16_t level);

// The three shares for three 16-bit levels.
sim::board::LedLevels led_shares(uint16_t red, uint16_t green, uint16_t blue);

bool same_levels(const sim::board::LedLevels& a, const sim::board::LedLevels& b);
std::string describe(const sim::board::LedLevels& levels);

// Records every change of the LED from construction on (one listener per process).
class LedTrace {
 public:
  struct Change {
    uint64_t time_ns;
    sim::board::LedLevels levels;
  };

  LedTrace();
  ~LedTrace();
  LedTrace(const LedTrace&) = delete;
  LedTrace& operator=(const LedTrace&) = delete;

  const std::vector<Change>& changes() const { return changes_; }
  // Changes at or after `from_ns`.
  std::vector<Change> since(uint64_t from_ns) const;
  void clear() { changes_.clear(); }

 private:
  std::vector<Change> changes_;
};

}  // namespace system_test
