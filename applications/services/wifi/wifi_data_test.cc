// Channel WifiData and the local stack: Ethernet frames between the air, the host and lwIP.
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "wifi_test_support.h"

namespace {

using namespace wifi_test;
using sim::nwp::Mac;

const Ip6 kDeviceIp{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x17, 0x00, 0xff, 0xfe, 0x00, 0x00, 0x01};
const Ip6 kNeighbourIp{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09};
const Ip6 kUnspecified{};
const Ip6 kDeviceSolicitedNode{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff, 0x00, 0x00, 0x01};
const Mac kNeighbourMac{0x52, 0x54, 0x00, 0x00, 0x00, 0x09};
const Mac kSolicitedNodeMac{0x33, 0x33, 0xff, 0x00, 0x00, 0x01};
const Mac kAllNodesMac{0x33, 0x33, 0x00, 0x00, 0x00, 0x01};
const Mac kBroadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// A neighbour advertisement for `target` in a frame, if that is what the frame is.
bool is_advertisement_for(const Bytes& frame, const Ip6& target) {
  return frame.size() >= 14 + 40 + 24 && frame[12] == 0x86 && frame[13] == 0xDD && frame[14 + 6] == 58 &&
         frame[54] == 136 && std::equal(target.begin(), target.end(), frame.begin() + 54 + 8);
}

Mac destination_of(const Bytes& frame) {
  Mac mac;
  std::copy_n(frame.begin(), 6, mac.begin());
  return mac;
}

Bytes arp_request() {
  Bytes arp = {0, 1, 0x08, 0x00, 6, 4, 0, 1};
  arp.insert(arp.end(), kNeighbourMac.begin(), kNeighbourMac.end());
  arp.insert(arp.end(), {192, 168, 17, 1, 0, 0, 0, 0, 0, 0, 192, 168, 17, 20});
  return ethernet(kBroadcast, kNeighbourMac, WifiDataEtherTypeArp, arp);
}

class WifiDataTest : public WifiTest {
 protected:
  // A frame from the air, arriving as the CPU runs on; whether the network processor took it.
  bool Inject(const Bytes& frame) {
    auto delivered = std::make_shared<std::optional<bool>>();
    sim::Machine::instance().schedule(now() + sim::kUs, [delivered, frame] { *delivered = sim::nwp::receive_frame(frame); });
    const uint64_t start = now();
    while (!delivered->has_value() && now() - start < 100 * sim::kMs) run(sim::kMs);
    EXPECT_TRUE(delivered->has_value()) << "the frame did not arrive within 100 ms";
    return delivered->value_or(false);
  }

  void StartConnected() {
    Start();
    ASSERT_EQ(Connect("Workshop", "correct horse", WifiSecurityModeWpa2).status, WifiStatusOk);
    run(100 * sim::kMs);
  }

  size_t AdvertisementsFor(const Ip6& target, size_t from = 0) const {
    size_t count = 0;
    for (size_t i = from; i < to_air_.size(); ++i) count += is_advertisement_for(to_air_[i].bytes, target);
    return count;
  }
};

// ARP (and everything else that is not IPv6) goes to the host, padded to the Ethernet minimum;
// a neighbour solicitation goes to the local stack, which answers it on the air.
TEST_F(WifiDataTest, FramesFromTheAirAreRoutedByTheirEtherType) {
  StartConnected();
  const size_t host_before = data_.size();
  const size_t air_before = to_air_.size();
  const Bytes arp = arp_request();
  ASSERT_EQ(arp.size(), 42u);
  ASSERT_TRUE(Inject(arp));
  run(50 * sim::kMs);
  ASSERT_EQ(data_.size(), host_before + 1) << talovar_test::Log();
  const Bytes& forwarded = data_[host_before].bytes;
  ASSERT_EQ(forwarded.size(), 60u) << "a short frame is sent at the Ethernet minimum";
  EXPECT_TRUE(std::equal(arp.begin(), arp.end(), forwarded.begin()));

  const Bytes solicitation = ethernet(kSolicitedNodeMac, kNeighbourMac, WifiDataEtherTypeIpv6,
                                      icmp6(kNeighbourIp, kDeviceSolicitedNode,
                                            neighbour_solicitation(kDeviceIp, kNeighbourMac)));
  ASSERT_TRUE(Inject(solicitation));
  run(50 * sim::kMs);
  EXPECT_EQ(data_.size(), host_before + 1) << "IPv6 is the local stack's";
  ASSERT_EQ(AdvertisementsFor(kDeviceIp, air_before), 1u);
  for (size_t i = air_before; i < to_air_.size(); ++i) {
    if (is_advertisement_for(to_air_[i].bytes, kDeviceIp)) {
      EXPECT_EQ(destination_of(to_air_[i].bytes), kNeighbourMac) << "answered to the solicitor";
    }
  }
}

// A frame longer than one channel message reaches the host in consecutive pieces.
TEST_F(WifiDataTest, ALongFrameFromTheAirReachesTheHostInPieces) {
  StartConnected();
  const size_t before = data_.size();
  Bytes payload(1500);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13);
  const Bytes frame = ethernet(kBroadcast, kNeighbourMac, WifiDataEtherTypeIpv4, payload);
  ASSERT_TRUE(Inject(frame));
  run(50 * sim::kMs);
  ASSERT_EQ(data_.size(), before + 2);
  EXPECT_EQ(data_[before].bytes.size(), 1019u);
  EXPECT_EQ(data_[before + 1].bytes.size(), 1514u - 1019u);
  Bytes joined = data_[before].bytes;
  joined.insert(joined.end(), data_[before + 1].bytes.begin(), data_[before + 1].bytes.end());
  EXPECT_EQ(joined, frame);
}

// While the link-local address is still tentative, our own duplicate-address probe reflected by
// the access point must not make the stack give up its address; once the address is preferred,
// the same probe (now another node's) is answered.
TEST_F(WifiDataTest, OwnProbesAreDroppedWhileTheAddressIsTentativeAndAnsweredAfterwards) {
  Start();
  const Bytes probe = ethernet(kSolicitedNodeMac, kDeviceMac, WifiDataEtherTypeIpv6,
                               icmp6(kUnspecified, kDeviceSolicitedNode, neighbour_solicitation(kDeviceIp, std::nullopt)));
  const size_t before = control_.size();
  peer_.send(IntercomChannelIdWifiControl, request(WifiRequestTypeConnect, "Workshop", "correct horse", WifiSecurityModeWpa2));
  bool injected = false;
  while (control_.size() == before && now() < 20 * sim::kSec) {
    run(sim::kMs);
    if (!injected && Count("Netif ipv6 addr status changed: 0x08") == 1) {
      ASSERT_TRUE(Inject(probe)) << sim::nwp::link_state() << " " << now() << "\n" << talovar_test::Log();
      injected = true;
    }
  }
  ASSERT_TRUE(injected) << talovar_test::Log();
  // The answer comes first; the state report that follows it a frame later may fall in the same
  // millisecond.
  ASSERT_GT(control_.size(), before);
  EXPECT_EQ(control_[before].bytes[0], WifiRequestTypeConnect);
  EXPECT_EQ(response_of(control_[before]).status, WifiStatusOk);
  EXPECT_EQ(Count("Dropping packet"), 1u);
  EXPECT_EQ(Count("Duplicate IPv6 address detected"), 0u) << talovar_test::Log();
  EXPECT_EQ(Count("IPv6 address is valid"), 1u);
  EXPECT_EQ(Count(std::string("IPv6 link-local addr: ") + kDeviceLinkLocal), 1u) << talovar_test::Log();
  EXPECT_EQ(AdvertisementsFor(kDeviceIp), 0u);

  ASSERT_TRUE(Inject(probe));
  run(50 * sim::kMs);
  EXPECT_EQ(Count("Dropping packet"), 1u);
  ASSERT_EQ(AdvertisementsFor(kDeviceIp), 1u) << "the preferred address defends itself";
  for (const Message& frame : to_air_) {
    if (is_advertisement_for(frame.bytes, kDeviceIp)) {
      EXPECT_EQ(destination_of(frame.bytes), kAllNodesMac);
    }
  }
}

// The host's frames go to the air as they are; one the network processor refuses (no link) is
// counted, and the running total is logged at most once a second.
TEST_F(WifiDataTest, HostFramesReachTheAirOrAreCountedAsDropped) {
  Start();
  Bytes frame = arp_request();
  frame.resize(60);
  peer_.send(IntercomChannelIdWifiData, frame);
  run(100 * sim::kMs);
  EXPECT_EQ(Count("Dropped packet (1 total), reason: 0x10030"), 1u) << talovar_test::Log();
  for (int i = 0; i < 3; ++i) peer_.send(IntercomChannelIdWifiData, frame);
  run(100 * sim::kMs);
  EXPECT_EQ(Count("Dropped packet ("), 1u) << "the next line waits a second";
  run(sim::kSec);
  peer_.send(IntercomChannelIdWifiData, frame);
  run(100 * sim::kMs);
  EXPECT_EQ(Count("Dropped packet (5 total), reason: 0x10030"), 1u) << talovar_test::Log();
  EXPECT_EQ(sim::nwp::counters().at("frames_refused"), 5u);

  ASSERT_EQ(Connect("Workshop", "correct horse", WifiSecurityModeWpa2).status, WifiStatusOk);
  const size_t before = to_air_.size();
  Bytes largest(WifiDataFrameSizeMax);
  for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<uint8_t>(i);
  largest[12] = 0x08;
  largest[13] = 0x00;
  peer_.send(IntercomChannelIdWifiData, largest);
  run(100 * sim::kMs);
  size_t copies = 0;
  for (size_t i = before; i < to_air_.size(); ++i) copies += to_air_[i].bytes == largest;
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(Count("Dropped packet ("), 2u);
}

// Once joined, the local stack is up on the interface: netstat shows its pools in use (the
// interface's multicast groups among them).
TEST_F(WifiDataTest, NetstatShowsTheStackAfterAConnect) {
  StartConnected();
  const std::string stats = Shell("netstat -s");
  EXPECT_NE(stats.find("Pool"), std::string::npos) << stats;
  const size_t row = stats.find("MLD6_GROUP");
  ASSERT_NE(row, std::string::npos) << stats;
  unsigned used = 0;
  ASSERT_EQ(std::sscanf(stats.c_str() + row, "MLD6_GROUP %u", &used), 1) << stats;
  EXPECT_GE(used, 1u) << "the address's solicited-node group\n" << stats;
  const std::string table = Shell("netstat");
  EXPECT_NE(table.find("Proto  Recv-Q Send-Q Local Address"), std::string::npos) << table;
}

}  // namespace
