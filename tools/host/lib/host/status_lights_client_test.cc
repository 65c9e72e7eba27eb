/*
 * Checks that the status-lights client produces the expected message bytes and parses preset names
 * and colour text. The sender lambda records each message and reports success.
 */
#include "host/status_lights_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talovar::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(StatusLightsClient, SendsTheDocumentedBytesAndRefusesWhatTheDeviceWould) {
  std::vector<Bytes> sent;
  StatusLightsClient client([&](std::span<const std::uint8_t> m) {
    sent.emplace_back(m.begin(), m.end());
    // Each message passes the device's own check.
    EXPECT_EQ(status_lights_command_check(m.data(), m.size()), StatusLightsCommandCheckOk);
    return true;
  });
  EXPECT_TRUE(client.run_preset(StatusLightsPresetBlink, {0xFF, 0x80, 0x00}));
  EXPECT_TRUE(client.set_brightness(100));
  EXPECT_TRUE(client.run_preset(StatusLightsPresetOff, {}));
  EXPECT_FALSE(client.set_brightness(101));
  EXPECT_FALSE(client.run_preset(static_cast<StatusLightsPreset>(5), {}));
  // Read off these bytes: a preset message starts with 0 and the preset number (Blink is 4), then
  // the colour in blue, green, red order, then 0xFF. A brightness message starts with 1 and the
  // level. The two refused calls add nothing, so only three messages appear.
  const std::vector<Bytes> expected = {
      {0, 4, 0x00, 0x80, 0xFF, 0xFF}, {1, 100, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0xFF}};
  EXPECT_EQ(sent, expected);
}

TEST(StatusLightsClient, ReportsAFailedSend) {
  // A sender that returns false makes the call fail even for a valid level.
  StatusLightsClient client([](std::span<const std::uint8_t>) { return false; });
  EXPECT_FALSE(client.set_brightness(10));
}

TEST(StatusLightsNames, PresetNamesRoundTripAndColoursParse) {
  for (int i = 0; i < StatusLightsPresetsCount; ++i) {
    const auto preset = static_cast<StatusLightsPreset>(i);
    EXPECT_EQ(status_lights_preset_named(status_lights_preset_name(preset)), preset);
  }
  EXPECT_EQ(status_lights_preset_named("rainbow"), StatusLightsPresetRainbowGradient);
  EXPECT_EQ(status_lights_preset_named("static"), StatusLightsPresetStaticColor);
  // Names are matched case-sensitively, so "Blink" is not found.
  EXPECT_EQ(status_lights_preset_named("Blink"), std::nullopt);

  struct ColourCase {
    const char* text;
    std::optional<Rgb> expected;
  };
  // Six hex digits are needed, the '#' is optional and either letter case is accepted. Five or
  // seven digits, a non-hex digit, or no digits at all give nothing.
  const ColourCase cases[] = {
      {"#FF8000", Rgb{255, 128, 0}}, {"ff8000", Rgb{255, 128, 0}}, {"#0a0B0c", Rgb{10, 11, 12}},
      {"#FF800", std::nullopt},      {"#FF80000", std::nullopt},   {"#GG0000", std::nullopt},
      {"", std::nullopt},            {"#", std::nullopt},
  };
  for (const ColourCase& c : cases) EXPECT_EQ(parse_rgb(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace talovar::host
