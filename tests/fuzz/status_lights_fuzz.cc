// Fuzz target "status_lights": commands from the host on channel StatusLights, through the
// receive path to the status-light service and the LED's PWM.
//
// Input: a sequence of records, each
//   kind (1)   bit 7 clear: a message; the low bits pick its size: 0..3 exactly 6 bytes (a
//              command as the protocol has it), otherwise the next byte * 4 (0..1019);
//              bit 7 set: a pause of (kind & 0x7F) * 10 ms, so presets animate
//   bytes      the message (the rest zero when the input ends); a 6-byte message takes its
//              first byte modulo 3, so both commands and a wrong id come up often
//
// Checked: the receive path is never held (20 ms), the device sends nothing on the channel, warnings
// about refused commands come at most once a second, the service still obeys a good command
// after the input (StaticColor red lights the LED red), and the device is back at rest after the
// light is switched off.
#include <wire/status_lights.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "sim/board.h"

namespace {

// The callback copies the command and returns: it never waits for room in the service's queue.
constexpr uint64_t kReceiveLimit = 20 * sim::kMs;
// Far more than the service takes to start a preset.
constexpr uint64_t kObeyTime = 100 * sim::kMs;

bool sent_something = false;

void boot() {
  static bool opened = false;
  fuzz::boot();
  if (opened) return;
  opened = true;
  fuzz::peer().open_channel(IntercomChannelIdStatusLights, [](std::span<const uint8_t>) { sent_something = true; });
  fuzz::run(100 * sim::kMs);
}

void deliver(const std::vector<uint8_t>& message) {
  if (!fuzz::run_job([&] { fuzz::deliver(IntercomChannelIdStatusLights, message.data(), message.size()); },
                     kReceiveLimit)) {
    fuzz::finding("the receive path was held for 20 ms by a StatusLights message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot();
  fuzz::start_input();
  sent_something = false;
  const uint64_t started = sim::Machine::instance().now_ns();
  size_t at = 0;
  while (at < size) {
    const uint8_t kind = data[at++];
    if (fuzz::pause(kind)) continue;
    std::vector<uint8_t> message = fuzz::take_message(data, size, &at, kind, StatusLightsCommandSize);
    if (message.size() == StatusLightsCommandSize) message[0] %= 3;
    std::string bytes;
    for (size_t i = 0; i < message.size() && i < 6; ++i) bytes += " " + std::to_string(message[i]);
    fuzz::note("message of " + std::to_string(message.size()) + " bytes:" + bytes);
    deliver(message);
  }
  fuzz::run(10 * sim::kMs);
  fuzz::expect_warnings_limited("StatusLights", started);
  fuzz::expect_warnings_limited("IntercomChannel", started);

  StatusLightsCommand red{};
  red.id = StatusLightsCommandIdRunPreset;
  red.run_preset.preset = StatusLightsPresetStaticColor;
  red.run_preset.color = StatusLightsWireColor{0, 0, 255, 255};
  // The brightness the input left may be 0: full brightness first.
  StatusLightsCommand full{};
  full.id = StatusLightsCommandIdSetBrightness;
  full.set_brightness.brightness = StatusLightsBrightnessMax;
  const auto* full_bytes = reinterpret_cast<const uint8_t*>(&full);
  const auto* red_bytes = reinterpret_cast<const uint8_t*>(&red);
  deliver(std::vector<uint8_t>(full_bytes, full_bytes + sizeof full));
  deliver(std::vector<uint8_t>(red_bytes, red_bytes + sizeof red));
  fuzz::run(kObeyTime);
  const sim::board::LedLevels led = sim::board::led_levels();
  if (led.red < 0.99 || led.green > 0.01 || led.blue > 0.01) {
    fuzz::finding("the light is not red after StaticColor red at full brightness: " +
                  sim::board::color_text(sim::board::color_of(led)));
  }
  if (sent_something) fuzz::finding("the device sent something on channel StatusLights");
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}
