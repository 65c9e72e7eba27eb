// Fuzz target "input": whatever the host sends on channel Input (which carries events from the
// device to the host only), mixed with button, switch and encoder actions on the board.
//
// Input: a sequence of records, each
//   kind (1)   bit 7 set: a pause of (kind & 0x7F) * 10 ms;
//              bits 7..6 01: a board action: low bits 0..2 press button n, 4..6 release button
//              n - 4, 8..12 move the switch to position n - 8, 13 and 14 turn the encoder by +1
//              and -1, the rest nothing;
//              bits 7..6 00: a host message; the low bits pick its size: 0..3 exactly 4 bytes
//              (an event's size), otherwise the next byte * 4 (0..1019)
//   bytes      a message's bytes (the rest zero when the input ends)
//
// Checked: the receive path never blocks, warnings about the host's messages come at most once
// a second, every message the device sends on Input is a well-formed event, the service still
// reports a button press and release after the input, and the device is back at rest.
#include <wire/input.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "sim/board.h"

namespace {

constexpr uint64_t kReceiveLimit = 5 * sim::kSec;
// Debouncing and the channel take a few ms; far more than that.
constexpr uint64_t kEventTime = 200 * sim::kMs;

std::vector<uint8_t> received;  // every byte the device sent on Input, in order
std::string bad_event;

void on_events(std::span<const uint8_t> payload) {
  received.insert(received.end(), payload.begin(), payload.end());
  if (payload.size() % InputCommonEventSize != 0 && bad_event.empty()) {
    bad_event = "a message of " + std::to_string(payload.size()) + " bytes on Input";
  }
  for (size_t at = 0; at + InputCommonEventSize <= payload.size(); at += InputCommonEventSize) {
    const InputEventCheck check = input_event_check(payload.data() + at, InputCommonEventSize);
    if (check != InputEventCheckOk && bad_event.empty()) {
      bad_event = std::string("a malformed event on Input: ") + input_event_check_text(check);
    }
  }
}

void boot() {
  static bool opened = false;
  fuzz::boot();
  if (opened) return;
  opened = true;
  fuzz::peer().open_channel(IntercomChannelIdInput, on_events);
  fuzz::run(100 * sim::kMs);
}

void board_action(uint8_t action) {
  using sim::board::Button;
  const Button buttons[] = {Button::Ok, Button::Back, Button::Start};
  if (action <= 2) {
    fuzz::note("press button " + std::to_string(action));
    sim::board::press(buttons[action]);
  } else if (action >= 4 && action <= 6) {
    fuzz::note("release button " + std::to_string(action - 4));
    sim::board::release(buttons[action - 4]);
  } else if (action >= 8 && action <= 12) {
    fuzz::note("switch to position " + std::to_string(action - 8));
    sim::board::set_switch(static_cast<sim::board::SwitchPosition>(action - 8));
  } else if (action == 13 || action == 14) {
    fuzz::note(action == 13 ? "encoder +1" : "encoder -1");
    sim::board::turn_encoder(action == 13 ? 1 : -1);
  }
}

// Presses and releases Ok and expects both events to reach the host.
bool reports_ok_button() {
  const size_t before = received.size();
  sim::board::press(sim::board::Button::Ok);
  fuzz::run(kEventTime);
  sim::board::release(sim::board::Button::Ok);
  fuzz::run(kEventTime);
  const std::vector<uint8_t> expected = {InputDeviceButton, 0, InputButtonOk, InputActionPress,
                                         InputDeviceButton, 0, InputButtonOk, InputActionRelease};
  return received.size() >= before + expected.size() &&
         std::equal(expected.begin(), expected.end(), received.end() - static_cast<std::ptrdiff_t>(expected.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot();
  fuzz::start_input();
  received.clear();
  bad_event.clear();
  const uint64_t started = sim::Machine::instance().now_ns();
  size_t at = 0;
  while (at < size) {
    const uint8_t kind = data[at++];
    if (fuzz::pause(kind)) continue;
    if (kind & 0x40) {
      board_action(kind & 0x3F);
    } else {
      const std::vector<uint8_t> message = fuzz::take_message(data, size, &at, kind, InputCommonEventSize);
      fuzz::note("message of " + std::to_string(message.size()) + " bytes");
      if (!fuzz::run_job([&] { fuzz::deliver(IntercomChannelIdInput, message.data(), message.size()); },
                         kReceiveLimit)) {
        fuzz::finding("the receive path was blocked by a message on Input");
      }
    }
  }
  fuzz::run(10 * sim::kMs);
  fuzz::expect_warnings_limited("IntercomChannel", started);
  fuzz::expect_warnings_limited("Input", started);
  // Every button up and the switch back where the board starts, so each input starts alike.
  for (auto button : {sim::board::Button::Ok, sim::board::Button::Back, sim::board::Button::Start}) {
    if (sim::board::pressed(button)) sim::board::release(button);
  }
  sim::board::set_switch(sim::board::SwitchPosition::Zemo);
  fuzz::run(kEventTime);
  if (!reports_ok_button()) fuzz::finding("a press and release of Ok did not reach the host after the input");
  if (!bad_event.empty()) fuzz::finding(bad_event);
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}
