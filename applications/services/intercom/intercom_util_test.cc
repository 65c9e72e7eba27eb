/*
 * Checks intercom_crc16 against a fixed value, and checks intercom_build_frame's check, byte
 * layout and clamping, and the text that intercom_dump_frame writes. The pure tests call the
 * functions directly on zeroed frames through `built`. Only the dump test boots the core runtime
 * on the simulated machine, because it needs the log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "intercom_internal.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// Zeroes the frame first so that bytes the builder leaves alone are predictable; `placed` receives
// the returned count when the caller asks for it.
IntercomFrame built(uint8_t channel, const std::vector<uint8_t>& payload, size_t* placed = nullptr) {
  IntercomFrame frame;
  std::memset(&frame, 0, sizeof frame);
  const size_t n = intercom_build_frame(&frame, channel, payload.data(), payload.size());
  if (placed != nullptr) *placed = n;
  return frame;
}

TEST(IntercomCheckTest, StandardCheckValue) {
  const char text[] = "123456789";
  EXPECT_EQ(intercom_crc16(0, reinterpret_cast<const uint8_t*>(text), 9), 0xEF6F);
}

struct CheckCase {
  const char* name;
  uint8_t channel;
  std::vector<uint8_t> payload;
  uint16_t check;
};

class IntercomBuildFrameCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(IntercomBuildFrameCheckTest, StoresTheCheckLittleEndianAtTheEnd) {
  const IntercomFrame frame = built(GetParam().channel, GetParam().payload);
  EXPECT_EQ(frame.check, GetParam().check);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
  // The check is the frame's last two bytes, low byte first. Bytes 1022 and 1023 follow the
  // channel byte, the two-byte size and the 1019 data bytes.
  EXPECT_EQ(bytes[1022], GetParam().check & 0xFF);
  EXPECT_EQ(bytes[1023], GetParam().check >> 8);
}

// Meta payloads are the type, then the channel: {1, 0} is a heartbeat and {0, 1} announces channel
// 1. CliAbc's value reappears in the dump test, which builds from the same channel and bytes.
INSTANTIATE_TEST_SUITE_P(
    KnownFrames, IntercomBuildFrameCheckTest,
    testing::Values(CheckCase{"Heartbeat", IntercomChannelIdMax, {1, 0}, 0x2EE5},
                    CheckCase{"ChannelReadyWifi", IntercomChannelIdMax, {0, 1}, 0x29E2},
                    CheckCase{"CliAbc", IntercomChannelIdCli, {'a', 'b', 'c'}, 0x8461}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(IntercomBuildFrameTest, EmptyPayloadIsCoveredByTheHeaderAlone) {
  const IntercomFrame frame = built(IntercomChannelIdCli, {});
  // The header is the channel byte (4) and the size 0 in two bytes, low byte first. With no
  // payload the check covers only these three bytes, starting from seed 0.
  const uint8_t header[] = {0x04, 0x00, 0x00};
  EXPECT_EQ(frame.data_size, 0);
  EXPECT_EQ(frame.check, intercom_crc16(0, header, sizeof header));
}

struct SizeCase {
  size_t size;
  size_t placed;
};

class IntercomBuildFrameSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(IntercomBuildFrameSizeTest, PlacesAtMostOneFrameOfPayload) {
  std::vector<uint8_t> payload(GetParam().size);
  // Each position within 256 bytes gets a different value, so a shifted or truncated copy fails
  // the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13 + 1);
  size_t placed = 0;
  const IntercomFrame frame = built(IntercomChannelIdDebug, payload, &placed);
  EXPECT_EQ(placed, GetParam().placed);
  EXPECT_EQ(frame.data_size, GetParam().placed);
  EXPECT_EQ(frame.channel_id, IntercomChannelIdDebug);
  EXPECT_EQ(std::memcmp(frame.data, payload.data(), placed), 0);
  EXPECT_TRUE(intercom_frame_is_valid(&frame));
}

// Sizes of 1020 and 4000 are clamped to the 1019 payload bytes that one frame holds.
INSTANTIATE_TEST_SUITE_P(Sizes, IntercomBuildFrameSizeTest,
                         testing::Values(SizeCase{1, 1}, SizeCase{1019, 1019},
                                         SizeCase{1020, 1019}, SizeCase{4000, 1019}));

TEST(IntercomDumpTest, WritesChannelSizeEveryDataByteAndTheCheck) {
  Boot<BootStage::CoreRuntime>([] {
    IntercomFrame frame;
    std::memset(&frame, 0, sizeof frame);
    // Bytes past data_size are dumped as well.
    frame.data[1018] = 0x5A;
    // The builder writes only the first 3 data bytes, so the 0x5A at index 1018 survives. The
    // check covers only the bytes within the size, so it equals CliAbc's 0x8461.
    intercom_build_frame(&frame, IntercomChannelIdCli, "abc", 3);
    intercom_dump_frame(&frame);
  }, {.thread_name = "Dump"});
  ASSERT_NE(sim::Machine::instance().run_for(sim::kSec), sim::StopReason::Halted)
      << talovar_test_log_captured();

  std::string expected = "chan : 4\r\nsize : 3\r\ndata : \r\n61 62 63 ";
  // A line break comes before each index that is a multiple of 32. Index 1018 is not one, so 5A
  // follows on the same line.
  for (size_t i = 3; i < 1018; ++i) expected += i % 32 == 0 ? "\r\n00 " : "00 ";
  expected += "5A \r\ncheck: 0x8461\r\n";
  EXPECT_EQ(talovar_test_log_captured(), expected);
}

}  // namespace
