// The simulated LAN bridged to a real Linux network stack through a TAP device: Linux's ping
// judges the router node, and Linux answers the device's own ARP across the air. The test's
// process moves into a network namespace of its own (each test runs in a process of its own), so
// nothing outside it is touched and the kernel removes everything when the process ends. The
// machine runs in real time here, because the kernel does; every wait is bounded.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "firmware_fixture.h"
#include "host/tap_device.h"
#include "nwp/sl_net.h"
#include "nwp/sl_wifi.h"
#include "sim/lan.h"
#include "sim/machine.h"
#include "sim/nwp.h"

namespace {

using namespace sim::lan;
using talovar_test::Boot;
using talovar_test::BootStage;

const Mac kDevice{0x02, 0x17, 0x00, 0x00, 0x00, 0x01};

// Why the kernel side cannot be had here, or empty when it can (the process is then in a
// network namespace of its own).
std::string enter_private_network() {
  if (::geteuid() != 0) return "needs root (CAP_NET_ADMIN) for TAP devices and network namespaces";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
  if (std::system("command -v ping >/dev/null 2>&1") != 0) return "ping is not installed (Debian package iputils-ping)";
  if (std::system("command -v ip >/dev/null 2>&1") != 0) return "ip is not installed (Debian package iproute2)";
  if (::unshare(CLONE_NEWNET) != 0) return std::string("cannot make a network namespace: ") + std::strerror(errno);
  // Addresses usable at once: no duplicate detection on the fresh interface.
  std::ofstream("/proc/sys/net/ipv6/conf/default/accept_dad") << "0\n";
  return {};
}

std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 1024> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  status = ::pclose(pipe);
  return out;
}

struct Pings {
  int status4 = -1, status6 = -1;
  std::string out4, out6;
};

TEST(LanTapSystemTest, LinuxReachesTheRouterAndAnswersTheDeviceAcrossTheAir) {
  const std::string why = enter_private_network();
  if (!why.empty()) GTEST_SKIP() << why;

  auto opened = talovar::host::TapDevice::open("tlan0", {});
  ASSERT_TRUE(opened) << opened.error();
  static std::unique_ptr<talovar::host::TapDevice> tap = std::move(*opened);
  int status = 0;
  const std::string configured = run("ip addr add 192.168.17.20/24 dev tlan0", status);
  ASSERT_EQ(status, 0) << configured;

  char dir[] = "/tmp/talovar-lan-tap-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string pcap = std::string(dir) + "/air.pcap";
  std::string error;
  ASSERT_TRUE(capture_air(pcap, error)) << error;

  static std::atomic<bool> joined{false}, done{false};
  static Pings pings;
  static std::atomic<bool> stop_reader{false};
  talovar_test::BootOptions options;
  options.machine.realtime = true;
  sim::Machine& machine = Boot<BootStage::HardwareLayer>(
      [] {
        sl_wifi_device_configuration_t configuration{};
        configuration.oper_mode = SL_SI91X_CLIENT_MODE;
        ASSERT_EQ(sl_net_init(SL_NET_WIFI_CLIENT_1_INTERFACE, &configuration), SL_STATUS_OK);
        sl_wifi_client_configuration_t client{};
        const char ssid[] = "Talovar Guest";
        client.ssid.length = sizeof ssid - 1;
        std::memcpy(client.ssid.value, ssid, client.ssid.length);
        client.security = SL_WIFI_OPEN;
        ASSERT_EQ(sl_wifi_connect(SL_WIFI_CLIENT_INTERFACE, &client, 120000), SL_STATUS_OK);
        joined = true;
        // The device asks who has Linux's address; Linux answers across the bridge and the air.
        std::vector<uint8_t> arp{0, 1, 8, 0, 6, 4, 0, 1};
        arp.insert(arp.end(), kDevice.begin(), kDevice.end());
        arp.insert(arp.end(), {192, 168, 17, 10, 0, 0, 0, 0, 0, 0, 192, 168, 17, 20});
        const Frame request = ethernet_frame(kBroadcastMac, kDevice, kEtherTypeArp, arp);
        ASSERT_EQ(sl_wifi_send_raw_data_frame(SL_WIFI_CLIENT_INTERFACE, request.data(), request.size()), SL_STATUS_OK);
        for (int i = 0; i < 300 && !done; ++i) vTaskDelay(50);
      },
      options);
  bridge_outside([](const Frame& frame) { tap->write(frame); });
  std::thread reader([&machine] {
    while (!stop_reader) {
      pollfd fd{tap->fd(), POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) continue;
      while (auto frame = tap->read()) {
        machine.post_external([frame = std::move(*frame)]() mutable { from_outside(std::move(frame)); });
      }
    }
  });
  std::thread pinger([] {
    for (int i = 0; i < 200 && !joined; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pings.out4 = run("ping -n -c 3 -i 0.2 -W 2 192.168.17.1", pings.status4);
    pings.out6 = run("ping -6 -n -c 3 -i 0.2 -W 2 fe80::a0b1:c2ff:fe00:2%tlan0", pings.status6);
    done = true;
  });
  // Until the body is done (about two seconds), within a bound.
  for (int i = 0; i < 100 && !talovar_test::BodyDone() && !machine.halted(); ++i) machine.run_for(200 * sim::kMs);
  done = true;
  EXPECT_TRUE(talovar_test::BodyDone()) << talovar_test::Log();
  pinger.join();
  stop_reader = true;
  reader.join();

  EXPECT_EQ(pings.status4, 0) << pings.out4;
  EXPECT_NE(pings.out4.find("3 received"), std::string::npos) << pings.out4;
  EXPECT_EQ(pings.status6, 0) << pings.out6;
  EXPECT_NE(pings.out6.find("3 received"), std::string::npos) << pings.out6;
  // Linux's ARP answer crossed the air to the device.
  std::ifstream in(pcap, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool answered = false;
  for (size_t at = 24; at + 16 <= bytes.size();) {
    uint32_t length;
    std::memcpy(&length, bytes.data() + at + 8, 4);
    const std::span frame(reinterpret_cast<const uint8_t*>(bytes.data() + at + 16), length);
    if (ether_type_of(frame) == kEtherTypeArp && destination_of(frame) == kDevice && frame.size() >= 22 &&
        frame[21] == 2) {
      answered = true;
    }
    at += 16 + length;
  }
  EXPECT_TRUE(answered) << "no ARP reply from Linux reached the device";
  std::filesystem::remove_all(dir);
}

}  // namespace
