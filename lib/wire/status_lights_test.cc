/*
 * Tests status_lights_command_check on six-byte commands. Byte 0 is the command id, byte 1 is the
 * preset for run-preset (0 to 4) or the brightness (0 to 100), and the last four bytes are a
 * colour. The colour bytes are not judged, and ids other than 0 and 1 are refused. The layout test
 * shows the colour order blue, green, red, alpha.
 */
#include "wire/status_lights.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct CheckCase {
  const char* what;
  std::vector<uint8_t> message;
  StatusLightsCommandCheck expected;
};

TEST(StatusLightsWireCheck, AcceptsOnlyWellFormedCommands) {
  const CheckCase cases[] = {
      {"run preset off", {0, 0, 1, 2, 3, 4}, StatusLightsCommandCheckOk},
      {"run preset blink, the last", {0, 4, 0, 0, 255, 255}, StatusLightsCommandCheckOk},
      {"brightness 0", {1, 0, 9, 9, 9, 9}, StatusLightsCommandCheckOk},
      {"brightness 100", {1, 100, 0, 0, 0, 0}, StatusLightsCommandCheckOk},
      {"empty", {}, StatusLightsCommandCheckWrongSize},
      {"five bytes", {0, 1, 0, 0, 255}, StatusLightsCommandCheckWrongSize},
      {"seven bytes", {0, 1, 0, 0, 255, 255, 0}, StatusLightsCommandCheckWrongSize},
      {"preset 5", {0, 5, 0, 0, 0, 0}, StatusLightsCommandCheckPresetOutOfRange},
      {"preset 255", {0, 255, 0, 0, 0, 0}, StatusLightsCommandCheckPresetOutOfRange},
      {"brightness 101", {1, 101, 0, 0, 0, 0}, StatusLightsCommandCheckBrightnessAbove100},
      {"id 2", {2, 0, 0, 0, 0, 0}, StatusLightsCommandCheckUnknownId},
      {"id 255", {255, 0, 0, 0, 0, 0}, StatusLightsCommandCheckUnknownId},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(status_lights_command_check(c.message.data(), c.message.size()), c.expected)
        << c.what;
  }
}

TEST(StatusLightsWireLayout, ColourBytesAreBlueGreenRedAlpha) {
  const uint8_t bytes[] = {0, 1, 0x10, 0x20, 0x30, 0x40};
  StatusLightsCommand command;
  // Guards the copy below, which fills the whole command only if the struct is exactly six bytes.
  static_assert(sizeof command == sizeof bytes);
  __builtin_memcpy(&command, bytes, sizeof bytes);
  // Byte 1 here is 1, which the test expects to be StaticColor.
  EXPECT_EQ(command.run_preset.preset, StatusLightsPresetStaticColor);
  EXPECT_EQ(command.run_preset.color.b, 0x10);
  EXPECT_EQ(command.run_preset.color.g, 0x20);
  EXPECT_EQ(command.run_preset.color.r, 0x30);
  EXPECT_EQ(command.run_preset.color.a, 0x40);
}

}  // namespace
