/*
 * Holds intercom_crc16 to a bitwise reference register and to a fixed check value, and pins the
 * leading wire bytes and the little-endian check of a few frames. It also shows which bytes the
 * check covers, that the size limit applies whatever the check, and how frame_problem and
 * describe_frame word each case.
 */
#include "host/frame_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace talovar::host {
namespace {

// A view of the text's bytes, with no terminator and no copy; the text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The CRC as a textbook shift register, one bit at a time, to hold the bytewise formula to.
std::uint16_t reference_crc(std::span<const std::uint8_t> data) {
  // Starts from 0, XORs each byte into the high half, then shifts eight times, XORing in 0x0007
  // whenever the top bit falls out.
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : data) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x0007 : crc << 1);
    }
  }
  return crc;
}

TEST(IntercomCrc, StandardCheckValue) {
  // Seed 0 over the nine ASCII digits "123456789".
  EXPECT_EQ(intercom_crc16(0, bytes_of("123456789").data(), 9), 0xEF6F);
}

TEST(IntercomCrc, BytewiseFormulaMatchesBitwiseRegister) {
  std::vector<std::uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  // Size 0 must return the seed unchanged; the other sizes cover one and two bytes and runs of 255
  // and more.
  for (size_t size : {0u, 1u, 2u, 255u, 300u}) {
    EXPECT_EQ(intercom_crc16(0, data.data(), size), reference_crc(std::span(data).first(size)))
        << size;
  }
  // Piecewise computation continues where the first part stopped.
  EXPECT_EQ(intercom_crc16(intercom_crc16(0, data.data(), 100), data.data() + 100, 200),
            intercom_crc16(0, data.data(), 300));
}

// One expected encoding: the leading wire bytes, through the end of the meaningful payload, and
// the check that the last two bytes must hold.
struct KnownFrame {
  const char* name;
  IntercomFrame frame;
  std::vector<std::uint8_t> head;  // the bytes the check covers
  std::uint16_t check;
};

TEST(IntercomFrameCodec, KnownFramesCarryTheirCheckLittleEndianAtTheEnd) {
  // The empty frame's expected check comes from reference_crc over its three leading bytes rather
  // than from a written number.
  const KnownFrame cases[] = {
      {"heartbeat",
       make_meta_frame(IntercomMetaFrameTypeHeartbeat, 0),
       {0x0B, 0x02, 0x00, 0x01, 0x00},
       0x2EE5},
      {"channel ready 1",
       make_meta_frame(IntercomMetaFrameTypeChannelReady, 1),
       {0x0B, 0x02, 0x00, 0x00, 0x01},
       0x29E2},
      {"cli abc",
       make_frame(IntercomChannelIdCli, bytes_of("abc")),
       {0x04, 0x03, 0x00, 0x61, 0x62, 0x63},
       0x8461},
      {"cli empty",
       make_frame(IntercomChannelIdCli, {}),
       {0x04, 0x00, 0x00},
       reference_crc(std::vector<std::uint8_t>{0x04, 0x00, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wire = frame_bytes(c.frame);
    ASSERT_EQ(wire.size(), 1024u);
    // Only the leading bytes are compared; the check sits in the last two bytes, low byte at 1022
    // and high byte at 1023.
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.begin() + c.head.size()), c.head);
    EXPECT_EQ(wire[1022], c.check & 0xFF);
    EXPECT_EQ(wire[1023], c.check >> 8);
    EXPECT_TRUE(intercom_frame_is_valid(&c.frame));
    EXPECT_EQ(frame_problem(c.frame), "");
  }
}

TEST(IntercomFrameCodec, CheckCoversOnlyHeaderAndMeaningfulPayload) {
  IntercomFrame a = make_frame(IntercomChannelIdCli, bytes_of("abc"));
  IntercomFrame b = a;
  // a and b differ in every byte after the three meaningful ones, yet both stay valid with the
  // same check, so the check ignores those bytes.
  std::memset(a.data + 3, 0xAA, sizeof a.data - 3);
  std::memset(b.data + 3, 0x55, sizeof b.data - 3);
  EXPECT_TRUE(intercom_frame_is_valid(&a));
  EXPECT_TRUE(intercom_frame_is_valid(&b));
  EXPECT_EQ(std::vector(frame_payload(a).begin(), frame_payload(a).end()),
            std::vector(frame_payload(b).begin(), frame_payload(b).end()));

  // An empty frame's check does not depend on the data at all.
  IntercomFrame empty = make_frame(IntercomChannelIdCli, {});
  // With data_size 0, the first data byte lies outside what the check covers.
  empty.data[0] = 0x99;
  EXPECT_TRUE(intercom_frame_is_valid(&empty));
}

TEST(IntercomFrameCodec, DataSizeLimitHoldsWhateverTheCheck) {
  const std::vector<std::uint8_t> big(1100, 0x42);
  const IntercomFrame full = make_frame(IntercomChannelIdWifiData, big);
  EXPECT_EQ(full.data_size, 1019);  // cut to what fits
  EXPECT_TRUE(intercom_frame_is_valid(&full));

  IntercomFrame over = full;
  // A recomputed check does not make data_size 1020 acceptable: the size limit is tested on its
  // own.
  over.data_size = 1020;
  over.check = intercom_frame_compute_check(&over);
  EXPECT_FALSE(intercom_frame_is_valid(&over));
  EXPECT_EQ(frame_problem(over), "data_size 1020 above 1019");
  // frame_payload clamps to 1019 even though data_size says 1020.
  EXPECT_EQ(frame_payload(over).size(), 1019u);  // never reaches past the frame

  // The largest data_size is rejected as well; the check was not recomputed here.
  over.data_size = 0xFFFF;
  EXPECT_FALSE(intercom_frame_is_valid(&over));
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// Unlike make_frame, this does not clamp the size, so it can build frames with any channel and
// payload that still carry a correct check. Only the protocol rule under test can then fail; the
// payload must fit in data.
IntercomFrame raw_frame(std::uint8_t channel, std::vector<std::uint8_t> payload) {
  IntercomFrame frame{};
  frame.channel_id = channel;
  frame.data_size = static_cast<std::uint16_t>(payload.size());
  std::copy(payload.begin(), payload.end(), frame.data);
  frame.check = intercom_frame_compute_check(&frame);
  return frame;
}

TEST(IntercomFrameCodec, NamesProtocolViolationsInWellFormedFrames) {
  IntercomFrame bad_check = make_frame(IntercomChannelIdBle, bytes_of("x"));
  // Flipping the lowest bit makes the stored check wrong; the expected value in the message is the
  // stored one flipped back.
  bad_check.check ^= 1;
  const struct {
    IntercomFrame frame;
    std::string problem;
  } cases[] = {
      {bad_check,
       "check 0x" + hex4(bad_check.check) + ", expected 0x" + hex4(bad_check.check ^ 1u)},
      {raw_frame(12, {}), "channel 12 does not exist"},
      {raw_frame(255, {1, 2}), "channel 255 does not exist"},
      {raw_frame(11, {1}), "meta frame of 1 bytes"},
      {raw_frame(11, {1, 0, 0}), "meta frame of 3 bytes"},
      {raw_frame(11, {2, 0}), "meta frame type 2 unknown"},
      {raw_frame(11, {0, 11}), "ChannelReady for channel 11"},
      {raw_frame(11, {0, 10}), ""},
      {raw_frame(10, {}), ""},
  };
  for (const auto& c : cases) {
    // describe_frame in the failure message shows what the frame was seen as.
    EXPECT_EQ(frame_problem(c.frame), c.problem) << describe_frame(c.frame);
  }
}

TEST(IntercomFrameCodec, DescribesFramesOnOneLine) {
  EXPECT_EQ(describe_frame(make_meta_frame(IntercomMetaFrameTypeHeartbeat, 0)), "Heartbeat");
  EXPECT_EQ(describe_frame(make_meta_frame(IntercomMetaFrameTypeChannelReady, 5)),
            "ChannelReady Ble");
  EXPECT_EQ(describe_frame(make_frame(IntercomChannelIdCli, bytes_of("abc"))), "61 62 63");
  EXPECT_EQ(describe_frame(make_frame(IntercomChannelIdCli, {})), "(empty)");
  // Seventeen bytes: the first sixteen in hex, then " ...".
  EXPECT_EQ(describe_frame(make_frame(IntercomChannelIdCli, bytes_of("0123456789abcdefg"))),
            "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 ...");
  EXPECT_EQ(channel_name(IntercomChannelIdWifiControl), "Wifi");
  EXPECT_EQ(channel_name(IntercomChannelIdDebug), "Debug");
  // 11 is the meta channel id; any higher id is "?".
  EXPECT_EQ(channel_name(11), "Meta");
  EXPECT_EQ(channel_name(12), "?");
}

}  // namespace
}  // namespace talovar::host
