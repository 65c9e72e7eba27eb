/*
 * Looks up PWM channels, halting the machine on a bad index, and turns period, duty and polarity
 * into a high-time fraction.
 */
#include "pwm_model.h"

#include <algorithm>
#include <string>

#include "sim/machine.h"

namespace sim::board_detail {

PwmModel::Channel& PwmModel::channel(uint8_t index) {
  if (index >= kChannels) {
    Machine::instance().halt("PWM: the firmware addressed channel " + std::to_string(index) +
                             ", which the chip does not have");
  }
  return channels_[index];
}

double PwmModel::output_high(uint8_t index) const {
  const Channel& c = channels_.at(index);
  double active = 0.0;
  if (c.running && !c.faulted && c.period > 0) {
    active = static_cast<double>(std::min(c.duty, c.period)) / static_cast<double>(c.period);
  }
  // Example: period 1000, duty 250 gives active 0.25, so 0.75 with low polarity; duty above period
  // counts as the full period.
  return c.polarity_high ? active : 1.0 - active;
}

}  // namespace sim::board_detail
