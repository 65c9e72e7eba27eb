// The capture file, judged by tshark: it must read the file, place each frame at its virtual
// time to the nanosecond, and find the router's answers well formed (checksums included).
#include "sim/pcap_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sim/router_node.h"

namespace {

using namespace sim::lan;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

bool have_tshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

class PcapWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/talovar-pcap-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return (dir_ / "air.pcap").string(); }

  std::filesystem::path dir_;
};

TEST_F(PcapWriterTest, TsharkReadsTheRoutersExchangesAtTheirVirtualTimes) {
  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark; scripts/setup installs it)";

  const Mac device{0x02, 0x17, 0x00, 0x00, 0x00, 0x01};
  RouterNode router(router_addresses_for(Mac{0xA0, 0xB1, 0xC2, 0x00, 0x00, 0x01}));
  const Ipv6 device_ll = link_local_of(device);
  std::vector<std::pair<uint64_t, Frame>> frames;
  // The router pings the device; a second router node with the device's addresses plays the
  // device's part (it answers solicitations and echo requests the same way).
  RouterAddresses device_side = router_addresses_for(Mac{0x00, 0x17, 0x00, 0x00, 0x00, 0x01});
  device_side.mac = device;
  device_side.link_local = device_ll;
  device_side.ipv4 = Ipv4{192, 168, 17, 10};
  RouterNode peer(device_side);

  uint64_t t = 1'500'000'123;
  auto exchange = [&](std::vector<Frame> out, RouterNode& to) {
    std::vector<Frame> back;
    for (auto& frame : out) {
      frames.emplace_back(t, frame);
      t += 250'001;
      for (auto& answer : to.receive(frame)) back.push_back(std::move(answer));
    }
    return back;
  };
  auto answers = exchange(router.ping6(device_ll, 0x917, 1, 24), peer);  // NS -> NA
  answers = exchange(std::move(answers), router);                       // NA -> echo request
  answers = exchange(std::move(answers), peer);                         // echo request -> echo reply
  exchange(std::move(answers), router);
  // And IPv4: the peer's ARP and ping of the router, built by the router that plays the device.
  std::vector<uint8_t> arp{0, 1, 8, 0, 6, 4, 0, 1};
  arp.insert(arp.end(), device.begin(), device.end());
  arp.insert(arp.end(), {192, 168, 17, 10, 0, 0, 0, 0, 0, 0, 192, 168, 17, 1});
  exchange(exchange({ethernet_frame(kBroadcastMac, device, kEtherTypeArp, arp)}, router), peer);

  PcapWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path(), error)) << error;
  for (const auto& [time, frame] : frames) writer.write(time, frame);
  writer.close();

  const std::string out = run("tshark -r " + path() +
                              " -T fields -E separator=, -e frame.time_epoch "
                              "-e frame.len -e _ws.col.Protocol -e icmpv6.type -e icmpv6.checksum.status "
                              "-e arp.opcode 2>&1");
  std::istringstream lines(out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Running as user") == std::string::npos) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), 6u) << out;
  EXPECT_EQ(rows[0], "1.500000123,86,ICMPv6,135,1,");
  EXPECT_EQ(rows[1], "1.500250124,86,ICMPv6,136,1,");
  EXPECT_EQ(rows[2], "1.500500125,86,ICMPv6,128,1,");
  EXPECT_EQ(rows[3], "1.500750126,86,ICMPv6,129,1,");
  EXPECT_EQ(rows[4], "1.501000127,42,ARP,,,1");
  EXPECT_EQ(rows[5], "1.501250128,42,ARP,,,2");

  // tshark's expert finds nothing wrong with any of them.
  const std::string experts = run("tshark -r " + path() + " -z expert,warn -q 2>&1");
  EXPECT_EQ(experts.find("Warns"), std::string::npos) << experts;
  EXPECT_EQ(experts.find("Errors"), std::string::npos) << experts;
}

TEST_F(PcapWriterTest, AnUnwritablePathSaysWhy) {
  PcapWriter writer;
  std::string error;
  EXPECT_FALSE(writer.open((dir_ / "missing" / "air.pcap").string(), error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  writer.write(1, std::vector<uint8_t>(14));  // harmless while closed
}

}  // namespace
