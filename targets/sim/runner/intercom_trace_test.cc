/*
 * Tests FrameStream's handshake skipping and its cutting of frames across feed boundaries,
 * including the first and last times reported for each frame. Also checks trace_line's text for a
 * valid frame and a corrupted one.
 */
#include "intercom_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frame_codec.h"

namespace {

using talovar::host::FrameDirection;
using talovar::host::frame_bytes;
using talovar::host::make_frame;
using talovar::host::make_meta_frame;

// One callback's result, kept so the assertions can run after all feeds.
struct Seen {
  uint8_t channel_id;
  uint16_t data_size;
  uint64_t first_ns;
  uint64_t last_ns;
};

std::vector<uint8_t> bytes_of(const IntercomFrame& frame) {
  const auto span = frame_bytes(frame);
  return {span.begin(), span.end()};
}

TEST(FrameStreamTest, SkipsTheHandshakeAndNoiseThenCutsFramesByCount) {
  sim::FrameStream stream("ab");
  std::vector<Seen> seen;
  const auto record = [&](const IntercomFrame& frame, uint64_t first, uint64_t last) {
    seen.push_back({frame.channel_id, frame.data_size, first, last});
  };
  // A stray byte, then the control characters with noise between them.
  const std::vector<uint8_t> handshake = {0x55, 'a', 'x', 'b'};
  // This leaves the handshake complete with no frame bytes yet, so nothing is reported.
  stream.feed(handshake, 1, record);
  const auto first = bytes_of(make_frame(IntercomChannelIdDebug, std::vector<uint8_t>{1, 2, 3}));
  const auto second = bytes_of(make_meta_frame(IntercomMetaFrameTypeHeartbeat, 0));
  // The first frame in two pieces, the second's first byte in the same piece as the first's
  // last; control characters inside frames are frame bytes.
  stream.feed(std::span(first).first(1000), 10, record);
  std::vector<uint8_t> rest(first.begin() + 1000, first.end());
  rest.push_back(second[0]);
  // `rest` holds the first frame's last 24 bytes plus the second frame's first byte. This feed
  // completes the first frame at 20 and starts the second, which is why the second's first_ns is
  // 20 rather than 30.
  stream.feed(rest, 20, record);
  stream.feed(std::span(second).subspan(1), 30, record);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].channel_id, IntercomChannelIdDebug);
  EXPECT_EQ(seen[0].data_size, 3);
  EXPECT_EQ(seen[0].first_ns, 10u);
  EXPECT_EQ(seen[0].last_ns, 20u);
  EXPECT_EQ(seen[1].channel_id, IntercomChannelIdMax);
  EXPECT_EQ(seen[1].first_ns, 20u);
  EXPECT_EQ(seen[1].last_ns, 30u);
}

TEST(TraceLineTest, NamesTimeDirectionChannelSizeCheckAndDecode) {
  // Time 1'500'000'123 ns prints as "1.500000123".
  EXPECT_EQ(sim::trace_line(FrameDirection::FromDevice, 1'500'000'123,
                            make_meta_frame(IntercomMetaFrameTypeChannelReady, IntercomChannelIdBle)),
            "1.500000123 from-device Meta(11) size 2 check ok: ChannelReady Ble");
  IntercomFrame corrupt = make_frame(IntercomChannelIdCli, std::vector<uint8_t>{0xAB});
  // Flipping one bit of the check makes intercom_frame_is_valid fail, so the line says "BAD". The
  // decode is compared with describe_frame itself, not with fixed text.
  corrupt.check ^= 1;
  EXPECT_EQ(sim::trace_line(FrameDirection::ToDevice, 42, corrupt),
            "0.000000042 to-device Cli(4) size 1 check BAD: " +
                talovar::host::describe_frame(corrupt));
}

}  // namespace
