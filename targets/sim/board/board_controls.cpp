// The board's controls: contacts and the encoder moved over virtual time, the LED observed.
#include <cmath>
#include <cstdio>

#include "board_state.h"
#include "sim/board.h"
#include "sim/intercom_line.h"
#include "sim/machine.h"

namespace sim::board {

namespace {

using board_detail::board;
using board_detail::ContactPad;

// A bouncing contact changes every 20..80 µs until it settles.
constexpr uint64_t kBounceMin = 20 * kUs;
// Added to kBounceMin as machine.random() % kBounceSpread, so each bounce interval falls in [20
// µs, 80 µs).
constexpr uint64_t kBounceSpread = 60 * kUs;
// The switch opens the old contact before it closes the new one.
constexpr uint64_t kSwitchBreak = 200 * kUs;
// One detent is four phase changes.
constexpr uint64_t kPhaseStep = 250 * kUs;

// Queues fn to run on the machine at an absolute virtual time, not after a delay.
void at(uint64_t time, std::function<void()> fn) { Machine::instance().schedule(time, std::move(fn)); }

// Schedules 2 * bounces alternating states, then the final one. For closed = true and bounces = 1,
// that is true now, false at t1 and true at t2. With bounces = 0 only the final change is queued,
// at now.
void move_contact(const ContactPad& contact, bool closed, int bounces) {
  auto& machine = Machine::instance();
  uint64_t t = machine.now_ns();
  bool state = closed;
  // Each bounce opens and closes again (or the reverse) before the final change.
  for (int i = 0; i < 2 * bounces; ++i) {
    at(t, [contact, state] { board().set_contact(contact, state); });
    state = !state;
    t += kBounceMin + machine.random() % kBounceSpread;
  }
  at(t, [contact, closed] { board().set_contact(contact, closed); });
}

const ContactPad& button_pad(Button button) { return board_detail::kButtonPads[static_cast<int>(button)]; }

}  // namespace

void press(Button button, int bounces) { move_contact(button_pad(button), true, bounces); }
void release(Button button, int bounces) { move_contact(button_pad(button), false, bounces); }

// Reads the contact as the board holds it, not the level the firmware sees. Changes still queued
// by press or release do not show here yet.
bool pressed(Button button) {
  const ContactPad& c = button_pad(button);
  return board().gpio.pad(c.domain, c.pin).contact_closed;
}

// The position is recorded at once, though the contacts change later. The old contact opens now
// and the new one closes kSwitchBreak (200 µs) later. Asking for the current position queues
// nothing.
void set_switch(SwitchPosition position) {
  auto& b = board();
  if (position == b.switch_position) return;
  const ContactPad& old_contact = board_detail::kSwitchPads[static_cast<int>(b.switch_position)];
  const ContactPad& new_contact = board_detail::kSwitchPads[static_cast<int>(position)];
  b.switch_position = position;
  const uint64_t now = Machine::instance().now_ns();
  at(now, [old_contact] { board().set_contact(old_contact, false); });
  at(now + kSwitchBreak, [new_contact] { board().set_contact(new_contact, true); });
}

SwitchPosition switch_position() { return board().switch_position; }

// Each step queues four phase changes kPhaseStep apart and takes 1 ms. For steps = 2 there are
// eight events, at now, +250 µs, ... +1750 µs. A negative count swaps which phase leads, and 0
// queues nothing.
void turn_encoder(int steps) {
  // Both phases rest open (high). Forward, A leads: A closes, B closes, A opens (A rises with
  // B low: one count up), B opens. Backward B leads.
  const ContactPad a{board_detail::kUlp, board_detail::kEncoderPadA, false};
  const ContactPad b{board_detail::kUlp, board_detail::kEncoderPadB, false};
  const ContactPad first = steps > 0 ? a : b;
  const ContactPad second = steps > 0 ? b : a;
  uint64_t t = Machine::instance().now_ns();
  for (int i = 0; i < std::abs(steps); ++i) {
    at(t, [first] { board().set_contact(first, true); });
    at(t + kPhaseStep, [second] { board().set_contact(second, true); });
    at(t + 2 * kPhaseStep, [first] { board().set_contact(first, false); });
    at(t + 3 * kPhaseStep, [second] { board().set_contact(second, false); });
    t += 4 * kPhaseStep;
  }
}

uint16_t encoder_position() { return board().qei.position(); }

LedLevels led_levels() { return board().led_levels(); }

uint32_t led_color() { return color_of(led_levels()); }

// Each level is clamped to [0, 1], scaled to 0..255 and rounded to nearest. For example, 0.5 gives
// lround(127.5) = 128 = 0x80. Red lands in bits 16..23, green in 8..15 and blue in 0..7.
uint32_t color_of(const LedLevels& levels) {
  auto byte = [](double level) {
    const double clamped = level < 0 ? 0 : level > 1 ? 1 : level;
    return static_cast<uint32_t>(std::lround(clamped * 255.0));
  };
  return byte(levels.red) << 16 | byte(levels.green) << 8 | byte(levels.blue);
}

// The buffer holds '#', six hex digits and the terminator. Masking to 24 bits keeps the output
// from ever exceeding that.
std::string color_text(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFFu));
  return text;
}

// The current colour is stored as already shown, so the listener hears only later changes.
void on_led_change(std::function<void(uint32_t rgb)> listener) {
  auto& b = board();
  b.led_listener = std::move(listener);
  b.led_shown = color_of(b.led_levels());
}

bool pad_level(int domain, int pin) {
  return board().gpio.seen(static_cast<uint8_t>(domain), static_cast<uint8_t>(pin));
}

// Out-of-range registers or bits answer false here, where the firmware's register accessors halt
// the machine.
bool clock_gate_on(int reg, int bit) {
  if (reg < 1 || reg > 4 || bit < 0 || bit > 31) return false;
  return (board().clock_gates[reg] >> bit & 1u) != 0;
}

void intercom_corrupt_next_byte() { sim_intercom_corrupt_next_byte(); }
void intercom_hold_cts(bool hold) { sim_intercom_hold_cts(hold); }
void intercom_stop_reading(bool stop) { sim_intercom_stop_reading(stop); }

std::optional<Button> button_named(std::string_view name) {
  if (name == "ok") return Button::Ok;
  if (name == "back") return Button::Back;
  if (name == "start") return Button::Start;
  return std::nullopt;
}

std::optional<SwitchPosition> switch_position_named(std::string_view name) {
  // The index is cast to SwitchPosition, so this order must match the enum's values.
  constexpr std::string_view kNames[] = {"zemo", "status", "off", "apps", "settings"};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (name == kNames[i]) return static_cast<SwitchPosition>(i);
  }
  return std::nullopt;
}

}  // namespace sim::board
