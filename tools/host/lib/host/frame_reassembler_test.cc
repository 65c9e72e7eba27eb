#include "host/frame_reassembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using talovar::host::FrameReassembler;
using talovar::host::kWifiDataChunk;

// An Ethernet frame of `total` bytes carrying IPv4 or IPv6 whose length fields say so; the
// bytes after the headers count up, so a misplaced piece shows.
std::vector<uint8_t> ip_frame(size_t total, bool v6, bool vlan = false) {
  std::vector<uint8_t> f(total);
  for (size_t i = 0; i < total; ++i) f[i] = static_cast<uint8_t>(i * 7 + 3);
  size_t at = 12;
  if (vlan) {
    f[at] = 0x81, f[at + 1] = 0x00;
    at += 4;
  }
  const size_t ip = at + 2;
  f[at] = v6 ? 0x86 : 0x08;
  f[at + 1] = v6 ? 0xDD : 0x00;
  const size_t length = v6 ? total - ip - 40 : total - ip;
  f[ip + (v6 ? 4 : 2)] = static_cast<uint8_t>(length >> 8);
  f[ip + (v6 ? 5 : 3)] = static_cast<uint8_t>(length);
  return f;
}

// The frame as the device sends it: pieces of at most one channel frame.
std::vector<std::vector<uint8_t>> split(const std::vector<uint8_t>& frame) {
  std::vector<std::vector<uint8_t>> pieces;
  for (size_t at = 0; at < frame.size(); at += kWifiDataChunk) {
    pieces.emplace_back(frame.begin() + at, frame.begin() + std::min(frame.size(), at + kWifiDataChunk));
  }
  return pieces;
}

TEST(FrameReassemblerTest, JoinsFramesSplitAcrossChannelFramesAndPassesWholeOnes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"IPv4, 1514 bytes", ip_frame(1514, false)},
      {"IPv6, 1514 bytes", ip_frame(1514, true)},
      {"IPv4 behind a VLAN tag, 1518 bytes", ip_frame(1518, false, true)},
      {"IPv4, one byte over a channel frame", ip_frame(1020, false)},
      {"IPv4, exactly a channel frame", ip_frame(1019, false)},
      {"IPv4, short", ip_frame(98, false)},
      {"ARP, padded to 60", std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 1, 0x08, 0x06}},
  };
  cases[6].frame.resize(60);
  FrameReassembler reassembler;
  for (const auto& c : cases) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& piece : split(c.frame)) {
      if (auto frame = reassembler.push(piece)) out.push_back(std::move(*frame));
    }
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0], c.frame) << c.what;
    EXPECT_FALSE(reassembler.waiting()) << c.what;
  }
  EXPECT_EQ(reassembler.discarded(), 0u);
}

TEST(FrameReassemblerTest, AShortFrameWithPaddingKeepsItsPadding) {
  // A 28-byte IPv4 packet arrives padded to the 60-byte minimum: Linux drops the padding itself.
  auto frame = ip_frame(42, false);
  frame.resize(60);
  FrameReassembler reassembler;
  const auto out = reassembler.push(frame);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 60u);
}

TEST(FrameReassemblerTest, APieceThatDoesNotFitGivesUpThePartialFrameAndStartsAfresh) {
  FrameReassembler reassembler;
  const auto big = split(ip_frame(1400, false));
  const auto small = ip_frame(200, false);
  EXPECT_FALSE(reassembler.push(big[0]));
  // The rest never came; a frame longer than the remainder is a new frame.
  const auto next = ip_frame(600, true);
  const auto out = reassembler.push(next);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, next);
  EXPECT_EQ(reassembler.discarded(), 1u);

  // A remainder that ends short: the frame is incomplete and dropped.
  EXPECT_FALSE(reassembler.push(big[0]));
  EXPECT_FALSE(reassembler.push(std::vector<uint8_t>(big[1].begin(), big[1].end() - 1)));
  EXPECT_EQ(reassembler.discarded(), 2u);
  EXPECT_FALSE(reassembler.waiting());
  EXPECT_EQ(*reassembler.push(small), small);
}

TEST(FrameReassemblerTest, LengthsBeyondAnEthernetFrameOrUnknownKindsDoNotWait) {
  FrameReassembler reassembler;
  auto huge = ip_frame(kWifiDataChunk, false);
  huge[16] = 0xFF;  // announces 65 kB
  EXPECT_TRUE(reassembler.push(huge));
  std::vector<uint8_t> other(kWifiDataChunk, 0);
  other[12] = 0x88, other[13] = 0xB5;
  EXPECT_TRUE(reassembler.push(other));
  EXPECT_TRUE(reassembler.push(std::vector<uint8_t>(5, 0))) << "runts pass for the kernel to drop";
  EXPECT_FALSE(reassembler.waiting());
}

}  // namespace
