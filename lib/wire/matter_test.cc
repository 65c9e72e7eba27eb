/*
 * Tests matter_frame_check on whole MatterIntercomFrame buffers and pins the byte offsets the
 * other side reads. A frame must be exactly MatterIntercomFrameSize bytes, 538 by the case names.
 * Only an Initialization frame has its declaration length judged, and that length may not exceed
 * 512.
 */
#include "wire/matter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Builds an all-zero frame of the given type with the declaration length written little-endian at
// bytes 536 and 537, so 513 becomes 0x01, 0x02.
std::vector<uint8_t> frame(uint8_t type, unsigned cd_length = 0) {
  std::vector<uint8_t> bytes(MatterIntercomFrameSize, 0);
  bytes[0] = type;
  bytes[536] = static_cast<uint8_t>(cd_length);
  bytes[537] = static_cast<uint8_t>(cd_length >> 8);
  return bytes;
}

TEST(MatterWireCheck, AcceptsWholeFramesWithAtMost512DeclarationBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    MatterFrameCheck expected;
  };
  // One byte is added to or taken from a valid frame, to show that the size must match exactly.
  std::vector<uint8_t> longer = frame(MatterIntercomFrameTypeCommission);
  longer.push_back(0);
  std::vector<uint8_t> shorter = frame(MatterIntercomFrameTypeCommission);
  shorter.pop_back();
  const Case cases[] = {
      {"initialization without declaration", frame(MatterIntercomFrameTypeInitialization), MatterFrameCheckOk},
      {"initialization with 512 bytes", frame(MatterIntercomFrameTypeInitialization, 512), MatterFrameCheckOk},
      {"initialization with 513 bytes", frame(MatterIntercomFrameTypeInitialization, 513),
       MatterFrameCheckDeclarationTooLong},
      {"initialization with 0xFFFF bytes", frame(MatterIntercomFrameTypeInitialization, 0xFFFF),
       MatterFrameCheckDeclarationTooLong},
      // The same bytes mean nothing in other types.
      {"switch state with high tail bytes", frame(MatterIntercomFrameTypeSwitchState, 0xFFFF), MatterFrameCheckOk},
      {"unknown type, whole", frame(200), MatterFrameCheckOk},
      {"537 bytes", shorter, MatterFrameCheckWrongSize},
      {"539 bytes", longer, MatterFrameCheckWrongSize},
      {"empty", {}, MatterFrameCheckWrongSize},
  };
  for (const Case& c : cases) EXPECT_EQ(matter_frame_check(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
}

TEST(MatterWireLayout, FieldsSitWhereTheOtherSideReadsThem) {
  MatterIntercomFrame f = {};
  f.type = MatterIntercomFrameTypePairingCodes;
  f.pairing_codes.manual_code[0] = '3';
  // This is written through initialization although the type says PairingCodes. The bytes below
  // show that both fields land at their own offsets in one value, with 0x0201 stored as 0x01 then
  // 0x02.
  f.initialization.cd.length = 0x0201;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&f);
  EXPECT_EQ(bytes[0], 6);
  EXPECT_EQ(bytes[258], '3');
  EXPECT_EQ(bytes[536], 0x01);  // little-endian
  EXPECT_EQ(bytes[537], 0x02);
}

}  // namespace
