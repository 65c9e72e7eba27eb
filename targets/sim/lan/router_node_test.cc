// The router node, frames in and frames out. The frames the tests send are written out byte by
// byte here rather than with the module's own builders, so a shared mistake cannot hide.
#include "sim/router_node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sim::lan;

// Gives the router MAC a2:b1:c2:00:00:01 through router_addresses_for.
const Mac kBssid{0xA0, 0xB1, 0xC2, 0x00, 0x00, 0x01};
const Mac kDevice{0x02, 0x17, 0x00, 0x00, 0x00, 0x01};
const Mac kOther{0x02, 0x17, 0x00, 0x00, 0x00, 0x99};
const Ipv4 kDeviceIp{192, 168, 17, 10};

// Dereferences without checking, so only valid literals may be passed.
Ipv6 v6(const char* text) { return *parse_ipv6(text); }

// Each int is cut down to its low byte.
void put(std::vector<uint8_t>& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
}
void put(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void put16(std::vector<uint8_t>& out, unsigned v) { put(out, {static_cast<int>(v >> 8), static_cast<int>(v & 0xFF)}); }

std::vector<uint8_t> ether(const Mac& to, const Mac& from, unsigned type) {
  std::vector<uint8_t> f;
  put(f, to);
  put(f, from);
  put16(f, type);
  return f;
}

// RFC 1071 by the book, kept apart from the module's routine.
uint16_t checksum(const std::vector<uint8_t>& bytes, size_t from, size_t to, uint32_t sum = 0) {
  for (size_t i = from; i < to; i += 2) sum += (bytes[i] << 8) | (i + 1 < to ? bytes[i + 1] : 0);
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::vector<uint8_t> arp_request(const Mac& sender, const Ipv4& sender_ip, const Ipv4& target_ip) {
  auto f = ether(kBroadcastMac, sender, 0x0806);
  put(f, {0, 1, 0x08, 0x00, 6, 4, 0, 1});
  put(f, sender);
  put(f, sender_ip);
  put(f, {0, 0, 0, 0, 0, 0});
  put(f, target_ip);
  // 42 bytes padded to 60, so the router must read only the first 28 ARP bytes and ignore the zero
  // tail.
  f.resize(60);  // padded as on the wire
  return f;
}

std::vector<uint8_t> ping4(const Mac& to, const Ipv4& to_ip, uint16_t flags_fragment = 0, bool corrupt = false) {
  auto f = ether(to, kDevice, 0x0800);
  const size_t ip = f.size();
  // Total length 32 (20 + 8 + 4), identification 0x1234. The checksum bytes stay zero until they
  // are filled in below.
  put(f, {0x45, 0, 0, 20 + 8 + 4, 0x12, 0x34});
  put16(f, flags_fragment);
  put(f, {64, 1, 0, 0});
  put(f, kDeviceIp);
  put(f, to_ip);
  const uint16_t header = checksum(f, ip, ip + 20);
  f[ip + 10] = static_cast<uint8_t>(header >> 8);
  f[ip + 11] = static_cast<uint8_t>(header);
  // Echo request with identifier 0x0BEE, sequence 7 and payload "ping". Its checksum field is zero
  // while the sum is taken.
  put(f, {8, 0, 0, 0, 0x0B, 0xEE, 0, 7, 'p', 'i', 'n', 'g'});
  const uint16_t icmp = checksum(f, ip + 20, f.size());
  f[ip + 22] = static_cast<uint8_t>(icmp >> 8);
  // With `corrupt`, only the low byte is made off by one, which is enough to break the check.
  f[ip + 23] = static_cast<uint8_t>(corrupt ? icmp + 1 : icmp);
  return f;
}

// Callers leave message bytes 2–3 at zero, since the sum runs over them as given. The
// pseudo-header is source, destination, the length as 32 bits, three zero bytes and 58.
std::vector<uint8_t> icmpv6(const Mac& to, const Mac& from, const Ipv6& source, const Ipv6& destination, int hop_limit,
                            std::vector<uint8_t> message) {
  auto f = ether(to, from, 0x86DD);
  const size_t ip = f.size();
  put(f, {0x60, 0, 0, 0});
  put16(f, static_cast<unsigned>(message.size()));
  put(f, {58, hop_limit});
  put(f, source);
  put(f, destination);
  std::vector<uint8_t> pseudo;
  put(pseudo, source);
  put(pseudo, destination);
  put(pseudo, {0, 0});
  put16(pseudo, static_cast<unsigned>(message.size()));
  put(pseudo, {0, 0, 0, 58});
  put(pseudo, message);
  const uint16_t sum = checksum(pseudo, 0, pseudo.size());
  message[2] = static_cast<uint8_t>(sum >> 8);
  message[3] = static_cast<uint8_t>(sum);
  (void)ip;
  put(f, message);
  return f;
}

// A source link-layer option is added only for a real source. Duplicate-detection solicitations
// from :: carry none. Either way the frame goes to the target's solicited-node group.
std::vector<uint8_t> solicitation(const Ipv6& source, const Ipv6& target, int hop_limit = 255) {
  std::vector<uint8_t> m{135, 0, 0, 0, 0, 0, 0, 0};
  put(m, target);
  if (source != Ipv6{}) {
    put(m, {1, 1});
    put(m, kDevice);
  }
  return icmpv6(multicast_mac_of(solicited_node_of(target)), kDevice, source,
                solicited_node_of(target), hop_limit, m);
}

bool checksums_hold_v6(const Frame& frame) {
  // Offsets 22–54 hold the source and destination addresses, 18–19 the payload length and 20 the
  // next header. This assumes no extension headers and that the frame ends with the payload.
  std::vector<uint8_t> pseudo(frame.begin() + 22, frame.begin() + 54);
  const unsigned length = frame[18] << 8 | frame[19];
  put(pseudo, {0, 0});
  put16(pseudo, length);
  put(pseudo, {0, 0, 0, frame[20]});
  pseudo.insert(pseudo.end(), frame.begin() + 54, frame.end());
  return checksum(pseudo, 0, pseudo.size()) == 0;
}

// `me` refers into `router`, and is declared after it so that it is initialised after it.
class RouterNodeTest : public ::testing::Test {
 protected:
  RouterNode router{router_addresses_for(kBssid)};
  const RouterAddresses& me = router.addresses();
  Ipv6 device_ll = link_local_of(kDevice);
};

TEST_F(RouterNodeTest, AddressesFollowTheAccessPoint) {
  EXPECT_EQ(mac_text(me.mac), "a2:b1:c2:00:00:01");
  EXPECT_EQ(ipv4_text(me.ipv4), "192.168.17.1");
  EXPECT_EQ(ipv6_text(me.link_local), "fe80::a0b1:c2ff:fe00:1");
  EXPECT_EQ(ipv6_text(me.unique_local), "fd17:917::1");
  // 0xA1 | 0x02 = 0xA3, and clearing the group bit leaves 0xA2.
  EXPECT_EQ(mac_text(router_addresses_for(Mac{0xA1, 0, 0, 0, 0, 7}).mac), "a2:00:00:00:00:07")
      << "a BSSID with the group bit still gives a unicast MAC";
}

TEST_F(RouterNodeTest, AnswersArpForItsAddressOnlyAndLearnsTheAsker) {
  const auto replies = router.receive(arp_request(kDevice, kDeviceIp, me.ipv4));
  ASSERT_EQ(replies.size(), 1u);
  const Frame& r = replies[0];
  // The reply is 14 + 28 bytes, unpadded, even though the request was padded to 60.
  ASSERT_EQ(r.size(), 42u);
  EXPECT_EQ(destination_of(r), kDevice);
  EXPECT_EQ(source_of(r), me.mac);
  EXPECT_EQ(ether_type_of(r), 0x0806);
  const std::vector<uint8_t> arp(r.begin() + 14, r.end());
  std::vector<uint8_t> expected{0, 1, 8, 0, 6, 4, 0, 2};
  put(expected, me.mac);
  put(expected, me.ipv4);
  put(expected, kDevice);
  put(expected, kDeviceIp);
  EXPECT_EQ(arp, expected);
  EXPECT_EQ(router.neighbours4().at(kDeviceIp), kDevice);

  // No reply for another target, but the asker is still learned.
  EXPECT_TRUE(router.receive(arp_request(kDevice, kDeviceIp, Ipv4{192, 168, 17, 2})).empty());
  auto truncated = arp_request(kDevice, kDeviceIp, me.ipv4);
  // Leaves 20 ARP bytes, short of the 28 required.
  truncated.resize(14 + 20);
  EXPECT_TRUE(router.receive(truncated).empty());
}

TEST_F(RouterNodeTest, AnswersIcmpv4EchoWithValidChecksums) {
  const auto replies = router.receive(ping4(me.mac, me.ipv4));
  ASSERT_EQ(replies.size(), 1u);
  const Frame& r = replies[0];
  EXPECT_EQ(destination_of(r), kDevice);
  // 14 Ethernet + 20 IP + 12 ICMP bytes.
  ASSERT_EQ(r.size(), 14u + 32);
  EXPECT_EQ(checksum(r, 14, 34), 0) << "IPv4 header checksum";
  EXPECT_EQ(checksum(r, 34, r.size()), 0) << "ICMP checksum";
  EXPECT_EQ(r[14 + 9], 1);
  // Bytes 26–30 and 30–34 are the IPv4 source and destination (Ethernet 14 + 12 and + 16).
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 26, r.begin() + 30), std::vector<uint8_t>(me.ipv4.begin(), me.ipv4.end()));
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 30, r.begin() + 34), std::vector<uint8_t>(kDeviceIp.begin(), kDeviceIp.end()));
  EXPECT_EQ(r[34], 0) << "echo reply";
  EXPECT_EQ(std::string(r.begin() + 42, r.end()), "ping");
  // Bytes 38 and 41 are the high byte of identifier 0x0BEE and the low byte of sequence 7.
  EXPECT_EQ(r[38], 0x0B);
  EXPECT_EQ(r[41], 7) << "identifier and sequence kept";
}

TEST_F(RouterNodeTest, IgnoresWhatIsNotAWholeValidEchoForIt) {
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"another station's MAC", ping4(kOther, me.ipv4)},
      {"another address", ping4(me.mac, Ipv4{192, 168, 17, 2})},
      {"a wrong ICMP checksum", ping4(me.mac, me.ipv4, 0, true)},
      {"a first fragment", ping4(me.mac, me.ipv4, 0x2000)},
      {"a later fragment", ping4(me.mac, me.ipv4, 0x0010)},
      {"a frame of just a header", ether(me.mac, kDevice, 0x0800)},
      {"a runt", std::vector<uint8_t>(10, 0xFF)},
  };
  for (const auto& c : cases) EXPECT_TRUE(router.receive(c.frame).empty()) << c.what;
  auto length_past_end = ping4(me.mac, me.ipv4);
  // Total length 200 against a 32-byte IPv4 packet.
  length_past_end[14 + 3] = 200;
  EXPECT_TRUE(router.receive(length_past_end).empty()) << "a total length past the frame";
}

// In the replies, 54 is the ICMPv6 type (14 + 40), 58 the flags, 62 the target, 78 the option type
// and 80 the option's MAC.
TEST_F(RouterNodeTest, AdvertisesItsAddressesToSolicitations) {
  for (const Ipv6& target : {me.link_local, me.unique_local}) {
    const auto replies = router.receive(solicitation(device_ll, target));
    ASSERT_EQ(replies.size(), 1u) << ipv6_text(target);
    const Frame& r = replies[0];
    EXPECT_EQ(destination_of(r), kDevice);
    EXPECT_EQ(ether_type_of(r), 0x86DD);
    EXPECT_EQ(r[14 + 7], 255) << "hop limit";
    Ipv6 to{};
    std::memcpy(to.data(), &r[14 + 24], 16);
    EXPECT_EQ(to, device_ll);
    ASSERT_EQ(r.size(), 14u + 40 + 32);
    EXPECT_EQ(r[54], 136);
    // 0x80 | 0x40 | 0x20.
    EXPECT_EQ(r[58], 0xE0) << "router, solicited, override";
    Ipv6 advertised{};
    std::memcpy(advertised.data(), &r[62], 16);
    EXPECT_EQ(advertised, target);
    EXPECT_EQ(r[78], 2) << "target link-layer option";
    EXPECT_EQ(Mac({r[80], r[81], r[82], r[83], r[84], r[85]}), me.mac);
    EXPECT_TRUE(checksums_hold_v6(r));
  }
  EXPECT_EQ(router.neighbours6().at(device_ll), kDevice);
}

TEST_F(RouterNodeTest, DuplicateDetectionIsAnsweredToAllNodes) {
  const auto replies = router.receive(solicitation(Ipv6{}, me.link_local));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(mac_text(destination_of(replies[0])), "33:33:00:00:00:01");
  // Router and override only, 0x80 | 0x20.
  EXPECT_EQ(replies[0][58], 0xA0) << "not solicited";
  EXPECT_TRUE(router.neighbours6().empty()) << "the unspecified address is nobody's";
}

TEST_F(RouterNodeTest, IgnoresSolicitationsForOthersAndOffLink) {
  EXPECT_TRUE(router.receive(solicitation(device_ll, v6("fe80::1234"))).empty());
  EXPECT_EQ(router.neighbours6().count(device_ll), 1u) << "still learns the asker";
  RouterNode fresh(router_addresses_for(kBssid));
  // A fresh router shows that a hop-limit-64 solicitation is dropped before anything is learned.
  EXPECT_TRUE(fresh.receive(solicitation(device_ll, me.link_local, 64)).empty()) << "hop limit must be 255";
  EXPECT_TRUE(fresh.neighbours6().empty());
}

TEST_F(RouterNodeTest, AnswersIcmpv6EchoToEitherAddress) {
  for (const Ipv6& to : {me.link_local, me.unique_local}) {
    // Identifier 0x1234 and sequence 2; r[58] and r[61] are the identifier's high byte and the
    // sequence's low byte.
    std::vector<uint8_t> m{128, 0, 0, 0, 0x12, 0x34, 0x00, 0x02, 'a', 'b', 'c'};
    const auto replies = router.receive(icmpv6(me.mac, kDevice, device_ll, to, 64, m));
    ASSERT_EQ(replies.size(), 1u);
    const Frame& r = replies[0];
    EXPECT_EQ(destination_of(r), kDevice);
    EXPECT_EQ(r[54], 129);
    EXPECT_EQ(std::string(r.end() - 3, r.end()), "abc");
    EXPECT_EQ(r[58], 0x12);
    EXPECT_EQ(r[61], 0x02);
    Ipv6 from{};
    std::memcpy(from.data(), &r[22], 16);
    EXPECT_EQ(from, to);
    EXPECT_TRUE(checksums_hold_v6(r));
  }
  std::vector<uint8_t> bad{128, 0, 0, 0, 0, 1, 0, 1};
  auto frame = icmpv6(me.mac, kDevice, device_ll, me.link_local, 64, bad);
  // Flipping a payload bit after the checksum was computed makes the sum non-zero.
  frame.back() ^= 0x40;
  EXPECT_TRUE(router.receive(frame).empty()) << "checksum no longer holds";
}

TEST_F(RouterNodeTest, PingsANeighbourAfterResolvingIt) {
  std::vector<std::pair<uint16_t, uint16_t>> replies;
  router.on_echo_reply([&](const Ipv6& from, uint16_t id, uint16_t seq) {
    EXPECT_EQ(from, device_ll);
    replies.emplace_back(id, seq);
  });

  const auto first = router.ping6(device_ll, 7, 1, 16);
  ASSERT_EQ(first.size(), 1u);
  // device_ll ends in 00:00:01, so the group is ff02::1:ff00:1, at MAC 33:33:ff:00:00:01.
  EXPECT_EQ(mac_text(destination_of(first[0])), "33:33:ff:00:00:01") << "solicited-node group of the device";
  EXPECT_EQ(first[0][54], 135);
  EXPECT_TRUE(checksums_hold_v6(first[0]));

  // The device advertises itself: the waiting request goes out to it.
  std::vector<uint8_t> na{136, 0, 0, 0, 0x60, 0, 0, 0};
  put(na, device_ll);
  put(na, {2, 1});
  put(na, kDevice);
  const auto sent = router.receive(icmpv6(me.mac, kDevice, device_ll, me.link_local, 255, na));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(destination_of(sent[0]), kDevice);
  EXPECT_EQ(sent[0][54], 128);
  // The parked request: 8 header bytes plus a 16-byte payload.
  EXPECT_EQ(sent[0].size(), 14u + 40 + 8 + 16);
  EXPECT_TRUE(checksums_hold_v6(sent[0]));

  // Known now: the next one goes straight out.
  const auto second = router.ping6(device_ll, 7, 2, 0);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0][54], 128);

  std::vector<uint8_t> reply{129, 0, 0, 0, 0, 7, 0, 2};
  router.receive(icmpv6(me.mac, kDevice, device_ll, me.link_local, 64, reply));
  // Sent to fe80::5, which is not the router's address, so the callback sees only {7, 2}.
  std::vector<uint8_t> elsewhere{129, 0, 0, 0, 0, 7, 0, 3};
  router.receive(icmpv6(me.mac, kDevice, device_ll, v6("fe80::5"), 64, elsewhere));
  EXPECT_EQ(replies, (std::vector<std::pair<uint16_t, uint16_t>>{{7, 2}}));
}

}  // namespace
