/*
 * Tests WifiDataPort's size limits on frames to the device and its joining of split frames from
 * it.
 */
#include "host/wifi_data_port.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using talovar::host::WifiDataPort;

// Sets EtherType 0x0800 (IPv4) at bytes 12–13 and the IPv4 total length, total minus 14, at bytes
// 16–17; 1514 gives 1500.
std::vector<uint8_t> ipv4_frame(size_t total) {
  std::vector<uint8_t> f(total, 0xAB);
  f[12] = 0x08, f[13] = 0x00;
  f[16] = static_cast<uint8_t>((total - 14) >> 8);
  f[17] = static_cast<uint8_t>(total - 14);
  return f;
}

struct Port {
  std::vector<std::vector<uint8_t>> sent, delivered;
  bool link_up = true;
  // `link_up` decides what the send function returns, and `sent` records only the frames that were
  // accepted.
  WifiDataPort port{[this](std::span<const uint8_t> f) {
                      if (link_up) sent.emplace_back(f.begin(), f.end());
                      return link_up;
                    },
                    [this](std::span<const uint8_t> f) { delivered.emplace_back(f.begin(), f.end()); }};
};

TEST(WifiDataPortTest, HostFramesGoOneChannelFrameEachAndLongerOnesAreRefused) {
  Port p;
  // 1019 bytes is 1005 of payload plus the 14-byte header. Both the 1020-byte frame and the
  // 13-byte frame count as too_long.
  EXPECT_TRUE(p.port.send_frame(ipv4_frame(1019))) << "an MTU of 1005 fills one channel frame";
  EXPECT_FALSE(p.port.send_frame(ipv4_frame(1020)));
  EXPECT_FALSE(p.port.send_frame(std::vector<uint8_t>(13)));
  p.link_up = false;
  EXPECT_FALSE(p.port.send_frame(ipv4_frame(60)));
  ASSERT_EQ(p.sent.size(), 1u);
  EXPECT_EQ(p.sent[0].size(), 1019u);
  const auto c = p.port.counters();
  EXPECT_EQ(c.to_device, 1u);
  EXPECT_EQ(c.too_long, 2u);
  EXPECT_EQ(c.send_failed, 1u);
}

TEST(WifiDataPortTest, DeviceFramesArriveWholeHoweverTheyWereSplit) {
  Port p;
  const auto big = ipv4_frame(1514);
  // The 1514-byte frame arrives as 1019 + 495 bytes. Nothing is delivered until the second piece
  // completes it.
  p.port.receive(std::span(big).first(1019));
  EXPECT_TRUE(p.delivered.empty());
  p.port.receive(std::span(big).subspan(1019));
  const auto small = ipv4_frame(60);
  p.port.receive(small);
  ASSERT_EQ(p.delivered.size(), 2u);
  EXPECT_EQ(p.delivered[0], big);
  EXPECT_EQ(p.delivered[1], small);
  EXPECT_EQ(p.port.counters().from_device, 2u);
}

}  // namespace
