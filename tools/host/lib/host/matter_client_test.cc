/*
 * Checks `MatterClient` against hand-built node frames, covering accepted reports, refused types
 * and values, and bounded text fields. It also checks the byte offsets of the frames the host
 * builds. `device_frame` makes a zero-filled 538-byte frame with a type in byte 0 and a value in
 * byte 2, matching what `receive` reads.
 */
#include "host/matter_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using talovar::host::MatterClient;

// `first` defaults to 0, which suits frames such as BackendReady that carry no value.
std::vector<std::uint8_t> device_frame(MatterIntercomFrameType type, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(MatterIntercomFrameSize, 0);
  bytes[0] = type;
  bytes[2] = first;
  return bytes;
}

TEST(MatterClientTest, FollowsWhatTheNodeReportsAndRefusesWhatItMayNotSend) {
  MatterClient client;
  client.receive(device_frame(MatterIntercomFrameTypeSwitchState, MatterSwitchStateOn));
  client.receive(device_frame(MatterIntercomFrameTypeFabricCountUpdate, 1));
  client.receive(device_frame(MatterIntercomFrameTypeBackendReady));
  client.receive(device_frame(MatterIntercomFrameTypeCommissionStatus, MatterCommissioningStatusComplete));
  // Refused: host-only types, values out of range, wrong sizes.
  client.receive(device_frame(MatterIntercomFrameTypeCommission));
  // A SwitchState frame whose value is neither on nor off must neither change `switch_on` nor
  // count as a report.
  client.receive(device_frame(MatterIntercomFrameTypeSwitchState, MatterSwitchStateUnknown));
  client.receive(device_frame(MatterIntercomFrameTypeCommissionStatus, MatterCommissioningStatusMAX));
  // 537 bytes is one short of a frame, so it is refused on size even though its type byte is a
  // valid one.
  client.receive(std::vector<std::uint8_t>(537, MatterIntercomFrameTypeBackendReady));
  const auto state = client.state();
  EXPECT_TRUE(state.backend_ready);
  EXPECT_EQ(state.switch_on, true);
  EXPECT_EQ(state.switch_reports, 1u);
  EXPECT_EQ(state.fabric_count, 1u);
  EXPECT_EQ(state.commissioning, MatterCommissioningStatusComplete);
  // Four refusals: the host-only Commission type, the unknown switch state, the MAX commissioning
  // status and the short frame.
  EXPECT_EQ(client.refused(), 4u);
}

TEST(MatterClientTest, PairingCodesAreReadOnlyWithinTheirFields) {
  MatterClient client;
  auto bytes = device_frame(MatterIntercomFrameTypePairingCodes);
  // 22 characters; the rest of the QR field stays zero and ends the text.
  std::memcpy(&bytes[2], "MT:Y.K9042C00KA0648G00", 22);
  // A manual code field without its terminator: read to the field's end, not into what follows.
  std::memset(&bytes[258], '7', MatterManualCodeSize);
  // Fills everything after the manual code field with 'X', which must not show up in the parsed
  // code.
  std::memset(&bytes[285], 'X', bytes.size() - 285);
  client.receive(bytes);
  const auto codes = client.state().pairing_codes;
  ASSERT_TRUE(codes.has_value());
  EXPECT_EQ(codes->qr_code, "MT:Y.K9042C00KA0648G00");
  // The whole field, exactly `MatterManualCodeSize` characters and no 'X'.
  EXPECT_EQ(codes->manual_code, std::string(MatterManualCodeSize, '7'));
}

TEST(MatterClientTest, FramesTheHostSendsHaveTheirFieldsInPlace) {
  const std::uint8_t declaration[] = {0x30, 0x82, 0x01};
  const auto init = talovar::host::matter_initialization_frame(2, "a hardware version longer than 19", declaration);
  ASSERT_TRUE(init.has_value());
  EXPECT_EQ((*init)[0], MatterIntercomFrameTypeInitialization);
  EXPECT_EQ((*init)[2], 2);
  // The 33-character input is cut to 19, and the zero that follows in the field ends the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*init)[3])), "a hardware version ");  // 19 and a NUL
  // The declaration data starts at byte 24.
  EXPECT_EQ((*init)[24], 0x30);
  // The declaration length, 3, in two bytes with the low byte first.
  EXPECT_EQ((*init)[536], 3);
  EXPECT_EQ((*init)[537], 0);
  // 513 is one byte over the 512-byte limit.
  EXPECT_FALSE(talovar::host::matter_initialization_frame(0, "", std::vector<std::uint8_t>(513)).has_value());
  EXPECT_EQ(talovar::host::matter_switch_state_frame(false)[2], MatterSwitchStateOff);
  EXPECT_EQ(talovar::host::matter_startup_mode_frame(MatterSwitchStartupModeLast)[2], 3);
  EXPECT_EQ(talovar::host::matter_startup_mode_named("toggle"), MatterSwitchStartupModeToggle);
  EXPECT_FALSE(talovar::host::matter_startup_mode_named("sometimes").has_value());
}

}  // namespace
