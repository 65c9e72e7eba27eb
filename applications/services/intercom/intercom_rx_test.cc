/*
 * Runs intercom_rx_handle_frame over a table of frames. For each case it checks whether the frame
 * is accepted, what payload reaches the Debug channel's callback, whether the Ble channel was
 * marked ready, and what was logged. Each case boots the core runtime on the simulated machine,
 * sets up only the channels of a static Intercom, and hands the frame in on a thread named "Rx".
 * The boot body captures nothing, so the case comes in through `current` and the results go out
 * through `outcome`.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "intercom_internal.h"
#include "quor/core/quor_log.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// One row of the table: the frame to hand in and everything the test expects afterwards. An empty
// `log` means no line at all and no Ble readiness.
struct RxCase {
  const char* name;
  IntercomFrame frame;
  bool accepted;
  // What reached the Debug channel's callback, when anything did.
  bool delivered;
  std::vector<uint8_t> payload;
  std::string log;
};

// Builds a frame with any size, even one larger than the payload, and with a check that matches
// it, so that the size and channel rules can be tested apart from the check. Bytes past the copied
// payload keep the fill value.
IntercomFrame frame_of(uint8_t channel, std::vector<uint8_t> payload, uint16_t size) {
  IntercomFrame frame;
  std::memset(&frame, 0xEE, sizeof frame);  // bytes past data_size carry no meaning
  frame.channel_id = channel;
  if (!payload.empty()) std::memcpy(frame.data, payload.data(), payload.size());
  frame.data_size = size;
  frame.check = intercom_frame_compute_check(&frame);
  return frame;
}

IntercomFrame data(std::vector<uint8_t> payload) {
  const auto size = static_cast<uint16_t>(payload.size());
  return frame_of(IntercomChannelIdDebug, std::move(payload), size);
}

// A meta frame whose payload is the type, then the channel; the size defaults to the 2 bytes that
// meta frames must have.
IntercomFrame meta(uint8_t type, uint8_t channel, uint16_t size = 2) {
  return frame_of(IntercomChannelIdMax, {type, channel}, size);
}

// Flips one bit in the high byte of a valid check, leaving channel, size and payload intact, so
// only the check can cause the refusal.
IntercomFrame wrong_check() {
  IntercomFrame frame = data({1, 2});
  frame.check ^= 0x0100;
  return frame;
}

const std::string kBleReady = "[D][IntercomMeta] \033[0mOTHER side ready: Ble\r\n";

// Only ChannelReady for Ble yields a log line. The refused meta cases cover a third byte, an
// unknown type and an announcement of the meta channel itself.
const RxCase kCases[] = {
    {"EmptyFrame", data({}), true, true, {}, ""},
    {"FullFrame", data(std::vector<uint8_t>(1019, 0x42)), true, true, std::vector<uint8_t>(1019, 0x42), ""},
    {"PayloadPastSizeIgnored", data({7, 8, 9}), true, true, {7, 8, 9}, ""},
    {"SizeAboveMaximum", frame_of(IntercomChannelIdDebug, {1}, 1020), false, false, {}, ""},
    {"WrongCheck", wrong_check(), false, false, {}, ""},
    {"ChannelAboveMeta", frame_of(12, {1}, 1), false, false, {}, ""},
    {"ChannelReady", meta(IntercomMetaFrameTypeChannelReady, IntercomChannelIdBle), true, false, {}, kBleReady},
    {"Heartbeat", meta(IntercomMetaFrameTypeHeartbeat, 0), true, false, {}, ""},
    {"MetaOfThreeBytes", meta(IntercomMetaFrameTypeHeartbeat, 0, 3), false, false, {}, ""},
    {"MetaTypeUnknown", meta(IntercomMetaFrameTypeMax, 0), false, false, {}, ""},
    {"ChannelReadyForMeta", meta(IntercomMetaFrameTypeChannelReady, IntercomChannelIdMax), false, false, {}, ""},
};

class IntercomRxHandleFrameTest : public testing::TestWithParam<RxCase> {};

struct Outcome {
  bool accepted = false;
  bool delivered = false;
  std::vector<uint8_t> payload;
  bool ble_ready = false;
};
Outcome outcome;
const RxCase* current = nullptr;

// Registered on the Debug channel; records that a payload arrived and copies exactly `size` bytes
// of it.
void on_debug(const uint8_t* bytes, size_t size, void*) {
  outcome.delivered = true;
  outcome.payload.assign(bytes, bytes + size);
}

TEST_P(IntercomRxHandleFrameTest, AcceptsOrRejects) {
  current = &GetParam();
  Boot<BootStage::CoreRuntime>([] {
    quor_log_set_level(QuorLogLevelDebug);
    // Only the channels are needed: no port, no service thread.
    static Intercom intercom;
    for (IntercomChannel& channel : intercom.channels) intercom_channel_init(&channel, &intercom);
    intercom_channel_set_callback(&intercom.channels[IntercomChannelIdDebug], on_debug, nullptr);
    outcome.accepted = intercom_rx_handle_frame(&intercom, &current->frame);
    // A wait of 0 ticks only reads whether a ChannelReady frame has already marked the Ble
    // channel.
    outcome.ble_ready =
        intercom_channel_wait_until_ready(&intercom.channels[IntercomChannelIdBle], 0);
  }, {.thread_name = "Rx"});
  ASSERT_NE(sim::Machine::instance().run_for(sim::kSec), sim::StopReason::Halted)
      << talovar_test_log_captured();

  EXPECT_EQ(outcome.accepted, GetParam().accepted);
  EXPECT_EQ(outcome.delivered, GetParam().delivered);
  EXPECT_EQ(outcome.payload, GetParam().payload);
  EXPECT_EQ(outcome.ble_ready, !GetParam().log.empty());
  const std::string log = talovar_test_log_captured();
  const size_t header_end = log.find(' ');  // the tick
  // The captured line starts with the tick, a space and a colour escape; all three are cut off
  // before the comparison with the expected text.
  EXPECT_EQ(log.empty() ? log : log.substr(header_end + 1 + std::strlen("\033[0;34m")),
            GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(Frames, IntercomRxHandleFrameTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RxCase>& info) { return info.param.name; });

}  // namespace
