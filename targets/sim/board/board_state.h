// The board: the chip's peripheral models and what is wired to its pads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "gpio_model.h"
#include "pwm_model.h"
#include "qei_model.h"
#include "sim/board.h"

namespace sim::board_detail {

// Wiring of the LED and the encoder (the contacts are in board.cpp).
inline constexpr uint8_t kLedPads[3] = {7, 11, 15};  // HP pads of red, green, blue
inline constexpr uint8_t kLedChannels[3] = {0, 2, 3};
inline constexpr uint8_t kLedPadFunction = 10;
inline constexpr uint8_t kEncoderPadA = 9;  // ULP
inline constexpr uint8_t kEncoderPadB = 10;
inline constexpr uint8_t kEncoderHpA = 73;  // internal HP pads towards the decoder
inline constexpr uint8_t kEncoderHpB = 74;
inline constexpr uint8_t kEncoderUlpFunction = 6;
inline constexpr uint8_t kEncoderHpFunction = 3;

// Buttons and switch contacts close to ground. The always-on pads have no pull of their own, so
// the board pulls their lines up.
struct ContactPad {
  uint8_t domain;
  uint8_t pin;
  bool board_pull_up;
};
inline constexpr ContactPad kButtonPads[3] = {{kUulp, 1, true}, {kUulp, 3, true}, {kUulp, 2, true}};
inline constexpr ContactPad kSwitchPads[5] = {
    {kHp, 50, false}, {kUlp, 7, false}, {kUulp, 0, true}, {kUlp, 6, false}, {kHp, 51, false}};

struct Board {
  Board();

  GpioModel gpio;
  PwmModel pwm;
  QeiModel qei;
  std::array<uint32_t, 5> clock_gates{};  // registers 1..4
  bool rng_running = false;

  // The LED as it shows now, and who wants to hear when it changes. The firmware sets the
  // channels one after the other; the listener hears the colour they settle on at an instant.
  board::LedLevels led_levels();
  void led_check();
  std::function<void(uint32_t)> led_listener;
  uint32_t led_shown = 0;
  bool led_check_due = false;

  void set_contact(const ContactPad& contact, bool closed);
  board::SwitchPosition switch_position = board::SwitchPosition::Zemo;

  // The decoder's inputs follow the encoder pads while the pads are routed to it.
  void feed_decoder();
};

// The process's board, created (and its models registered with the machine) on first use.
Board& board();

}  // namespace sim::board_detail
