// The host's end of channel StatusLights (wire/status_lights.h): commands for the status light,
// and the names people use for presets and colours.
//
//   StatusLightsClient lights([&](auto message) { return session.send(
//       IntercomChannelIdStatusLights, message, timeout) == message.size(); });
//   lights.run_preset(StatusLightsPresetBlink, {.r = 255, .g = 128, .b = 0});
//   lights.set_brightness(40);
//
// The device answers nothing on this channel; a command it refuses is only logged there.
#pragma once

#include <wire/status_lights.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talovar::host {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

using StatusLightsMessage = std::array<std::uint8_t, StatusLightsCommandSize>;

// The 6 bytes of a RunPreset (alpha 255) and of a SetBrightness. The caller keeps the preset
// below StatusLightsPresetsCount and the brightness at most 100; the device refuses others.
StatusLightsMessage status_lights_run_preset_message(StatusLightsPreset preset, Rgb color);
StatusLightsMessage status_lights_set_brightness_message(std::uint8_t percent);

// "off", "static", "fade", "rainbow", "blink" (the tool's names).
std::optional<StatusLightsPreset> status_lights_preset_named(std::string_view name);
std::string_view status_lights_preset_name(StatusLightsPreset preset);
// "#RRGGBB" (the '#' may be left out), hexadecimal in either case.
std::optional<Rgb> parse_rgb(std::string_view text);

class StatusLightsClient {
 public:
  // Sends one message; true when all of it was handed to the link.
  using SendMessage = std::function<bool(std::span<const std::uint8_t> message)>;

  explicit StatusLightsClient(SendMessage send) : send_(std::move(send)) {}

  // False for a preset out of range or a brightness above 100 (nothing is sent), or when the
  // message could not be sent.
  bool run_preset(StatusLightsPreset preset, Rgb color);
  bool set_brightness(unsigned percent);

 private:
  SendMessage send_;
};

}  // namespace talovar::host
