/*
 * Checks input_event_check against a table of four-byte messages, one or more per verdict. It also
 * copies raw bytes into InputCommonEvent to show that the encoder delta is a little-endian signed
 * 16-bit value at offset two. Each case carries its name, so a failing expectation says which
 * message it was.
 */
#include "wire/input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct CheckCase {
  const char* what;
  std::vector<uint8_t> message;
  InputEventCheck expected;
};

TEST(InputWireCheck, AcceptsOnlyEventsTheDeviceSends) {
  // Byte 0 picks the device, and bytes 2 and 3 carry the button or position and the action. For
  // the encoder those two bytes are the delta: {0x00, 0xFF} reads as 0xFF00, which is -256, and a
  // delta of zero is refused.
  const CheckCase cases[] = {
      {"ok pressed", {0, 0, 0, 0}, InputEventCheckOk},
      {"start released", {0, 0, 2, 1}, InputEventCheckOk},
      {"switch settings", {1, 0, 4, 0}, InputEventCheckOk},
      {"encoder +1", {2, 0, 1, 0}, InputEventCheckOk},
      {"encoder -256", {2, 0, 0x00, 0xFF}, InputEventCheckOk},
      {"three bytes", {0, 0, 0}, InputEventCheckWrongSize},
      {"five bytes", {0, 0, 0, 0, 0}, InputEventCheckWrongSize},
      {"device 3", {3, 0, 0, 0}, InputEventCheckUnknownDevice},
      {"button 3", {0, 0, 3, 0}, InputEventCheckUnknownButton},
      {"action 2", {0, 0, 1, 2}, InputEventCheckUnknownAction},
      {"position 5", {1, 0, 5, 0}, InputEventCheckUnknownPosition},
      {"encoder 0", {2, 0, 0, 0}, InputEventCheckZeroDelta},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(input_event_check(c.message.data(), c.message.size()), c.expected) << c.what;
  }
}

TEST(InputWireLayout, EncoderDeltaIsLittleEndianAtOffsetTwo) {
  // 0xFD then 0xFF read little-endian give 0xFFFD, which as a signed 16-bit value is -3.
  const uint8_t bytes[] = {InputDeviceEncoder, 0, 0xFD, 0xFF};
  InputCommonEvent event;
  std::memcpy(&event, bytes, sizeof bytes);
  EXPECT_EQ(event.encoder_delta, -3);
}

}  // namespace
