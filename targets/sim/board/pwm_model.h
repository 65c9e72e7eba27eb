// The motor-control PWM block's channels and the RGB LED they drive.
#pragma once

#include <array>
#include <cstdint>

namespace sim::board_detail {

class PwmModel {
 public:
  static constexpr int kChannels = 4;

  struct Channel {
    uint32_t period = 0;
    uint32_t duty = 0;
    bool polarity_high = true;
    bool running = false;
    bool faulted = true;  // fault/override bits are set from reset until cleared
    uint32_t counter = 0;
  };

  // Halts the machine for a channel that does not exist.
  Channel& channel(uint8_t index);
  // Fraction of the period the channel's output is high, 0..1 (a stopped or faulted channel
  // rests at its inactive level).
  double output_high(uint8_t index) const;

 private:
  std::array<Channel, kChannels> channels_{};
};

}  // namespace sim::board_detail
