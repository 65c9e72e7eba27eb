// The device on the LAN through the network processor's model, in virtual time: its driver's
// frames cross the air to the joined access point's segment, the router answers, and frames on
// the segment come back to the driver only when they are the device's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "nwp/sl_net.h"
#include "nwp/sl_wifi.h"
#include "sim/lan.h"
#include "sim/machine.h"
#include "sim/nwp.h"

namespace {

using namespace sim::lan;
using talovar_test::Boot;
using talovar_test::BootStage;

// The 0x02 in the first byte is the locally administered bit. The device's ARP request below
// carries this MAC as its source, and the counts are keyed on it.
const Mac kDevice{0x02, 0x17, 0x00, 0x00, 0x00, 0x01};
// kGuest stands for the BSSID of the network joined below and kWorkshop for some other access
// point; each router's MAC is derived from them with router_addresses_for.
const Mac kGuest{0xa0, 0xb1, 0xc2, 0x00, 0x00, 0x02};
const Mac kWorkshop{0xa0, 0xb1, 0xc2, 0x00, 0x00, 0x01};

// The ASSERTs here return only from this helper when they fail; the caller keeps running past it.
void start_driver_and_join_guest() {
  sl_wifi_device_configuration_t configuration{};
  configuration.oper_mode = SL_SI91X_CLIENT_MODE;
  ASSERT_EQ(sl_net_init(SL_NET_WIFI_CLIENT_1_INTERFACE, &configuration), SL_STATUS_OK);
  sl_wifi_client_configuration_t client{};
  const char ssid[] = "Talovar Guest";
  // sizeof counts the terminating NUL, so the SSID length is 14 - 1 = 13.
  client.ssid.length = sizeof ssid - 1;
  std::memcpy(client.ssid.value, ssid, client.ssid.length);
  client.security = SL_WIFI_OPEN;
  ASSERT_EQ(sl_wifi_connect(SL_WIFI_CLIENT_INTERFACE, &client, 120000), SL_STATUS_OK);
}

Frame arp_who_has_router() {
  std::vector<uint8_t> arp{0, 1, 8, 0, 6, 4, 0, 1};
  arp.insert(arp.end(), kDevice.begin(), kDevice.end());
  arp.insert(arp.end(), {192, 168, 17, 10, 0, 0, 0, 0, 0, 0, 192, 168, 17, 1});
  return ethernet_frame(kBroadcastMac, kDevice, kEtherTypeArp, arp);
}

struct Seen {
  uint64_t time;
  Frame frame;
};

// The records of a pcap file with nanosecond stamps (as this host writes it).
std::vector<Seen> read_pcap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Seen> out;
  size_t at = 24;
  while (at + 16 <= bytes.size()) {
    uint32_t header[4];
    std::memcpy(header, bytes.data() + at, 16);
    at += 16;
    // A stamp is rebuilt as seconds × kSec + nanoseconds.
    out.push_back({uint64_t{header[0]} * sim::kSec + header[1], Frame(bytes.begin() + at, bytes.begin() + at + header[2])});
    at += header[2];
  }
  return out;
}

// Each test gets a fresh directory from mkdtemp, and TearDown removes it with its capture.
class LanAirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/talovar-lan-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string pcap() const { return (dir_ / "air.pcap").string(); }
  std::filesystem::path dir_;
};

// The results are statics so the capture-free lambdas can set them; they are checked only after
// RunToEnd has run the booted body.
TEST_F(LanAirTest, TheRouterAnswersTheDevicesArpAcrossTheAirOneFrameAtATime) {
  static std::vector<Seen> outside;
  static uint64_t sent_at;
  static std::string error;
  const std::string path = pcap();
  Boot<BootStage::HardwareLayer>([path] {
    ASSERT_TRUE(capture_air(path, error)) << error;
    bridge_outside([](const Frame& frame) { outside.push_back({sim::Machine::instance().now_ns(), frame}); });
    start_driver_and_join_guest();
    const Frame request = arp_who_has_router();
    // Taken after the join, so the air-time bounds are measured from the moment of the first send.
    sent_at = sim::Machine::instance().now_ns();
    // Three at once: the air carries them one after the other.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(sl_wifi_send_raw_data_frame(SL_WIFI_CLIENT_INTERFACE, request.data(), request.size()), SL_STATUS_OK);
    }
    vTaskDelay(20);
  });
  talovar_test::RunToEnd();

  const RouterAddresses router = router_addresses_for(kGuest);
  // On the wire: each request, each answered by the router.
  ASSERT_EQ(outside.size(), 6u);
  size_t requests = 0, replies = 0;
  for (const Seen& seen : outside) {
    if (source_of(seen.frame) == kDevice) ++requests;
    if (source_of(seen.frame) == router.mac && destination_of(seen.frame) == kDevice) ++replies;
  }
  EXPECT_EQ(requests, 3u);
  EXPECT_EQ(replies, 3u);

  // On the air: three requests and three replies, one at a time, each taking its air time.
  const auto air = read_pcap(path);
  ASSERT_EQ(air.size(), 6u);
  // The first request cannot reach the air before one 42-byte air time has passed, and its
  // contention may add at most 200 µs.
  EXPECT_GE(air[0].time, sent_at + air_time_ns(42));
  EXPECT_LE(air[0].time, sent_at + air_time_ns(42) + 200 * sim::kUs) << "contention stays within its window";
  for (size_t i = 1; i < air.size(); ++i) {
    // Each frame starts no sooner than the previous one plus its own air time, which shows the air
    // carried them one after another.
    EXPECT_GE(air[i].time, air[i - 1].time + air_time_ns(air[i].frame.size())) << i;
  }
  EXPECT_EQ(air.back().frame, outside.back().frame) << "the last reply, as it came off the wire";
  EXPECT_LT(air.back().time - sent_at, 3 * sim::kMs) << "six frames of 42 bytes";
  // Only the three replies count as frames delivered from the air to the device.
  EXPECT_EQ(sim::nwp::counters().at("frames_from_air"), 3u);
}

// The 0x88B5 frames get no answer from the router, because it handles only ARP, IPv4 and IPv6, so
// each frame is counted once. Deliverable frames: to kDevice, broadcast, and 33:33 multicast. The
// :55 unicast is ignored without counting as dropped; the 1614-byte frame is counted as dropped.
TEST_F(LanAirTest, FramesOnTheSegmentReachTheDeviceOnlyWhenTheyAreItsAndWhileJoined) {
  static uint64_t delivered_while_joined, dropped_while_joined, delivered_after_leaving;
  static size_t outside_while_left;
  static std::vector<Frame> outside;
  Boot<BootStage::HardwareLayer>([] {
    bridge_outside([](const Frame& frame) { outside.push_back(frame); });
    start_driver_and_join_guest();
    // 46 bytes of payload make a 60-byte frame, the Ethernet minimum without FCS.
    const std::vector<uint8_t> payload(46, 0x5A);
    const Mac other{0x02, 0x17, 0x00, 0x00, 0x00, 0x77};
    from_outside(ethernet_frame(kDevice, other, 0x88B5, payload));
    from_outside(ethernet_frame(kBroadcastMac, other, 0x88B5, payload));
    from_outside(ethernet_frame(Mac{0x33, 0x33, 0, 0, 0, 1}, other, 0x88B5, payload));
    from_outside(ethernet_frame(Mac{0x02, 0x17, 0x00, 0x00, 0x00, 0x55}, other, 0x88B5, payload));
    from_outside(ethernet_frame(kDevice, other, 0x88B5, std::vector<uint8_t>(1600, 1)));
    // Another access point's segment is not the device's.
    router_send(kWorkshop, {ethernet_frame(kBroadcastMac, router_addresses_for(kWorkshop).mac, 0x88B5, payload)});
    vTaskDelay(10);
    delivered_while_joined = sim::nwp::counters().at("frames_from_air");
    dropped_while_joined = sim::nwp::counters().at("frames_dropped");

    ASSERT_EQ(sl_wifi_disconnect(SL_WIFI_CLIENT_INTERFACE), SL_STATUS_OK);
    // Cleared so that only what the bridge passes after leaving is counted.
    outside.clear();
    from_outside(ethernet_frame(kDevice, other, 0x88B5, payload));
    router_send(kGuest, {ethernet_frame(kBroadcastMac, router_addresses_for(kGuest).mac, 0x88B5, payload)});
    vTaskDelay(10);
    delivered_after_leaving = sim::nwp::counters().at("frames_from_air");
    outside_while_left = outside.size();
  });
  talovar_test::RunToEnd();

  EXPECT_EQ(delivered_while_joined, 3u) << "its MAC, broadcast, multicast";
  EXPECT_EQ(dropped_while_joined, 1u) << "longer than the network processor takes";
  // Still three: neither frame sent after the disconnect reaches the device.
  EXPECT_EQ(delivered_after_leaving, 3u);
  EXPECT_EQ(outside_while_left, 0u) << "the bridge follows the joined access point";
}

}  // namespace
