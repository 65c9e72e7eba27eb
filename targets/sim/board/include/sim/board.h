// The board around the chip, for tests and the simulator's controls: buttons, the mode switch
// and the encoder to act on, the RGB LED to look at, and faults to put on the intercom line.
//
// Actions take effect at the current virtual time and move the pads over the following
// microseconds (bouncing contacts, encoder phases). Call them from the controller's thread
// between runs, or on the simulated CPU (inside a Machine::post_external or Machine::schedule
// function); never from another host thread while the machine runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sim::board {

enum class Button { Ok, Back, Start };
enum class SwitchPosition { Zemo, Status, Off, Apps, Settings };

// Closes (press) or opens (release) a button's contact. With `bounces` > 0 the contact first
// changes `bounces` times more, tens of microseconds apart, before it settles.
void press(Button button, int bounces = 0);
void release(Button button, int bounces = 0);
bool pressed(Button button);

// Moves the mode switch: the old position's contact opens, then the new one's closes. The board
// starts in Zemo.
void set_switch(SwitchPosition position);
SwitchPosition switch_position();

// Turns the encoder by `steps` detents (negative: the other way), one full quadrature cycle
// per detent, 1 ms per detent.
void turn_encoder(int steps);
// The decoder's position counter.
uint16_t encoder_position();

// The share of time each colour of the LED is lit, 0..1.
struct LedLevels {
  double red = 0;
  double green = 0;
  double blue = 0;
};
LedLevels led_levels();
// The LED's colour as 0xRRGGBB: each level scaled to 0..255, rounded.
uint32_t led_color();
uint32_t color_of(const LedLevels& levels);
// "#RRGGBB".
std::string color_text(uint32_t rgb);
// Called on the CPU's thread whenever the LED's colour changes; null to stop.
void on_led_change(std::function<void(uint32_t rgb)> listener);

// Pad level as the chip's receiver sees it (domain 0 HP, 1 ULP, 2 always-on).
bool pad_level(int domain, int pin);
// Whether bit `bit` of clock-enable register `reg` (1..4) is on.
bool clock_gate_on(int reg, int bit);

// Faults on the intercom line (see sim/intercom_line.h).
void intercom_corrupt_next_byte();
void intercom_hold_cts(bool hold);
void intercom_stop_reading(bool stop);

// Names used by the simulator's control socket: "ok", "back", "start"; "zemo", "status",
// "off", "apps", "settings".
std::optional<Button> button_named(std::string_view name);
std::optional<SwitchPosition> switch_position_named(std::string_view name);

}  // namespace sim::board
