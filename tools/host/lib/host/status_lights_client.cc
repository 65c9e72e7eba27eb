/*
 * Builds the fixed-size StatusLights command messages, maps preset names and hex colour text to
 * their values, and checks arguments before passing a message to the caller's send function. Each
 * builder zeroes a command, fills one variant, and copies the first StatusLightsCommandSize bytes
 * into the array.
 */
#include "host/status_lights_client.h"

#include <cctype>
#include <cstring>

namespace talovar::host {

namespace {

// Indexed by preset value, so the order must match the StatusLightsPreset enumeration.
constexpr std::string_view kPresetNames[StatusLightsPresetsCount] = {"off", "static", "fade",
                                                                    "rainbow", "blink"};

std::optional<std::uint8_t> hex_byte(char high, char low) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    // The cast to unsigned char keeps tolower defined for bytes above 0x7F where char is signed.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const int h = digit(high);
  const int l = digit(low);
  if (h < 0 || l < 0) return std::nullopt;
  return static_cast<std::uint8_t>(h * 16 + l);
}

StatusLightsMessage to_message(const StatusLightsCommand& command) {
  StatusLightsMessage message;
  std::memcpy(message.data(), &command, message.size());
  return message;
}

}  // namespace

StatusLightsMessage status_lights_run_preset_message(StatusLightsPreset preset, Rgb color) {
  // Zero-initialising the command keeps every byte the chosen command does not use at zero on the
  // wire.
  StatusLightsCommand command = {};
  command.id = StatusLightsCommandIdRunPreset;
  command.run_preset.preset = static_cast<std::uint8_t>(preset);
  // The wire colour is ordered blue, green, red, then alpha.
  command.run_preset.color = StatusLightsWireColor{color.b, color.g, color.r, 255};
  return to_message(command);
}

StatusLightsMessage status_lights_set_brightness_message(std::uint8_t percent) {
  StatusLightsCommand command = {};
  command.id = StatusLightsCommandIdSetBrightness;
  command.set_brightness.brightness = percent;
  return to_message(command);
}

std::optional<StatusLightsPreset> status_lights_preset_named(std::string_view name) {
  for (int i = 0; i < StatusLightsPresetsCount; ++i) {
    if (kPresetNames[i] == name) return static_cast<StatusLightsPreset>(i);
  }
  return std::nullopt;
}

std::string_view status_lights_preset_name(StatusLightsPreset preset) {
  // Converting to unsigned turns a negative value into a large index, so one comparison rejects
  // both ends of the range.
  const auto index = static_cast<unsigned>(preset);
  return index < StatusLightsPresetsCount ? kPresetNames[index] : std::string_view("?");
}

std::optional<Rgb> parse_rgb(std::string_view text) {
  // Only one leading '#' is dropped: "#FF8000" gives {255, 128, 0}, while "FF80" and "##FF8000"
  // give nothing.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  const auto r = hex_byte(text[0], text[1]);
  const auto g = hex_byte(text[2], text[3]);
  const auto b = hex_byte(text[4], text[5]);
  if (!r || !g || !b) return std::nullopt;
  return Rgb{*r, *g, *b};
}

bool StatusLightsClient::run_preset(StatusLightsPreset preset, Rgb color) {
  if (static_cast<unsigned>(preset) >= StatusLightsPresetsCount) return false;
  const StatusLightsMessage message = status_lights_run_preset_message(preset, color);
  return send_(message);
}

bool StatusLightsClient::set_brightness(unsigned percent) {
  // The range is checked on the full unsigned value before narrowing, so 300 is refused rather
  // than wrapping to 44.
  if (percent > StatusLightsBrightnessMax) return false;
  const StatusLightsMessage message =
      status_lights_set_brightness_message(static_cast<std::uint8_t>(percent));
  return send_(message);
}

}  // namespace talovar::host
