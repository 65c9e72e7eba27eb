#include "board_state.h"

#include "sim/machine.h"

namespace sim::board_detail {

namespace {
// How long the LED's channels must keep still before a person is told of a new colour.
constexpr uint64_t kLedSettle = 50 * kUs;
}  // namespace

Board::Board() {
  gpio.set_observer([this](uint8_t domain, uint8_t pin, bool) {
    if (domain == kUlp && (pin == kEncoderPadA || pin == kEncoderPadB)) feed_decoder();
  });
  for (const ContactPad& c : kButtonPads) gpio.pad(c.domain, c.pin).board_pull_up = c.board_pull_up;
  for (const ContactPad& c : kSwitchPads) gpio.pad(c.domain, c.pin).board_pull_up = c.board_pull_up;
  const ContactPad& start = kSwitchPads[static_cast<int>(switch_position)];
  gpio.pad(start.domain, start.pin).contact_closed = true;
  Machine::instance().add_device(&qei);
}

void Board::set_contact(const ContactPad& contact, bool closed) {
  gpio.pad(contact.domain, contact.pin).contact_closed = closed;
  gpio.update(contact.domain, contact.pin);
}

board::LedLevels Board::led_levels() {
  double level[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Only a pad muxed to the PWM and driving outwards passes the channel to the LED.
    const Pad& p = gpio.pad(kHp, kLedPads[i]);
    if (p.mux == kLedPadFunction && !p.input) level[i] = pwm.output_high(kLedChannels[i]);
  }
  return {level[0], level[1], level[2]};
}

void Board::led_check() {
  if (!led_listener || led_check_due) return;
  led_check_due = true;
  auto& machine = Machine::instance();
  // A person sees a colour, not each channel's write on the way to it: the writes of one change
  // take the CPU a few microseconds, so the LED is read once they have settled.
  machine.schedule(machine.now_ns() + kLedSettle, [this] {
    led_check_due = false;
    const uint32_t rgb = board::color_of(led_levels());
    if (rgb == led_shown || !led_listener) return;
    led_shown = rgb;
    led_listener(rgb);
  });
}

void Board::feed_decoder() {
  const Pad& a = gpio.pad(kUlp, kEncoderPadA);
  const Pad& b = gpio.pad(kUlp, kEncoderPadB);
  const Pad& hp_a = gpio.pad(kHp, kEncoderHpA);
  const Pad& hp_b = gpio.pad(kHp, kEncoderHpB);
  const bool routed = a.mux == kEncoderUlpFunction && b.mux == kEncoderUlpFunction &&
                      hp_a.mux == kEncoderHpFunction && hp_b.mux == kEncoderHpFunction;
  if (routed) qei.phases(a.seen, b.seen);
}

Board& board() {
  static Board* the_board = new Board();  // never destroyed: parked CPU threads may outlive main
  return *the_board;
}

}  // namespace sim::board_detail
