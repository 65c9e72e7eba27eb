/*
 * The router on an access point's Ethernet segment. router_addresses_for derives its MAC and
 * link-local address from the BSSID. receive takes one frame, drops it unless it is addressed to
 * the router's MAC or to a group address, dispatches by EtherType to the ARP, IPv4-echo or IPv6
 * handlers, and returns the frames to send back (empty when there is no answer). Along the way it
 * learns senders into neighbours4_ and neighbours6_. ping6 sends at once to a known neighbour;
 * otherwise it parks the packet in waiting_ and sends a solicitation. When an advertisement or
 * solicitation later reaches learn6, the parked packets come out in the order they were queued.
 * Echo replies to the router's own addresses are reported through echo_reply_.
 */
#include "sim/router_node.h"

#include <cstring>

namespace sim::lan {
namespace {

constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpv6EchoRequest = 128;
constexpr uint8_t kIcmpv6EchoReply = 129;
constexpr uint8_t kNeighbourSolicitation = 135;
constexpr uint8_t kNeighbourAdvertisement = 136;
constexpr uint8_t kOptionSourceLinkLayer = 1;
constexpr uint8_t kOptionTargetLinkLayer = 2;
constexpr uint8_t kAdvertisementRouter = 0x80;
constexpr uint8_t kAdvertisementSolicited = 0x40;
constexpr uint8_t kAdvertisementOverride = 0x20;
// When a target already has four packets waiting, the oldest one is discarded to make room.
constexpr size_t kWaitingPerTarget = 4;
constexpr uint8_t kHopLimit = 64;
// Neighbour-discovery messages must carry hop limit 255 both ways, which shows they were not
// forwarded.
constexpr uint8_t kNdHopLimit = 255;

const Ipv6 kAllNodes{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

template <size_t N>
std::array<uint8_t, N> array_at(std::span<const uint8_t> bytes, size_t offset) {
  std::array<uint8_t, N> out{};
  std::memcpy(out.data(), bytes.data() + offset, N);
  return out;
}

// The link-layer address option of type `type` among neighbour-discovery options, if any.
std::optional<Mac> link_layer_option(std::span<const uint8_t> options, uint8_t type) {
  // Each option is a type byte, a length byte counted in units of 8 bytes, then its data. A source
  // option {1, 1, mac} is therefore 8 bytes long. A zero length or an option that overruns the
  // span ends the search with nothing.
  size_t at = 0;
  while (at + 2 <= options.size()) {
    const size_t length = size_t{options[at + 1]} * 8;
    if (length == 0 || at + length > options.size()) return std::nullopt;
    if (options[at] == type && length >= 8) return array_at<6>(options, at + 2);
    at += length;
  }
  return std::nullopt;
}

}  // namespace

// Sets the locally administered bit and clears the group bit, so a0:… and a1:… both become a2:….
// Only the MAC and link-local address depend on the BSSID; the IPv4 and unique-local addresses are
// the same for every access point.
RouterAddresses router_addresses_for(const Mac& bssid) {
  RouterAddresses a;
  a.mac = bssid;
  a.mac[0] = static_cast<uint8_t>((bssid[0] | 0x02) & ~0x01);
  a.ipv4 = Ipv4{192, 168, 17, 1};
  a.link_local = link_local_of(a.mac);
  a.unique_local = Ipv6{0xFD, 0x17, 0x09, 0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
  return a;
}

RouterNode::RouterNode(RouterAddresses addresses) : addresses_(addresses) {}

bool RouterNode::is_mine(const Ipv6& address) const {
  return address == addresses_.link_local || address == addresses_.unique_local;
}

// Accepts any group destination, not only the groups the router belongs to; the handlers then
// filter on IP addresses.
bool RouterNode::accepts(const Mac& destination) const { return destination == addresses_.mac || is_group(destination); }

Frame RouterNode::to_neighbour(const Mac& mac, std::vector<uint8_t> packet) const {
  return ethernet_frame(mac, addresses_.mac, kEtherTypeIpv6, packet);
}

std::vector<Frame> RouterNode::receive(std::span<const uint8_t> frame) {
  if (frame.size() < kEthernetHeader || !accepts(destination_of(frame))) return {};
  switch (ether_type_of(frame)) {
    case kEtherTypeArp: return receive_arp(frame);
    case kEtherTypeIpv4: return receive_ipv4(frame);
    case kEtherTypeIpv6: return receive_ipv6(frame);
    default: return {};
  }
}

std::vector<Frame> RouterNode::receive_arp(std::span<const uint8_t> frame) {
  const auto arp = frame.subspan(kEthernetHeader);
  // Ethernet and IPv4 only: hardware type 1, protocol 0x0800, lengths 6 and 4.
  if (arp.size() < 28 || read16(arp, 0) != 1 || read16(arp, 2) != kEtherTypeIpv4 || arp[4] != 6 || arp[5] != 4) {
    return {};
  }
  const uint16_t operation = read16(arp, 6);
  const Mac sender_mac = array_at<6>(arp, 8);
  const Ipv4 sender_ip = array_at<4>(arp, 14);
  const Ipv4 target_ip = array_at<4>(arp, 24);
  // Learns the sender from any well-formed ARP, request or reply, whatever its target. A zero
  // sender IP or a group MAC is not learned.
  if (sender_ip != Ipv4{} && !is_group(sender_mac)) neighbours4_[sender_ip] = sender_mac;
  // Only requests (operation 1) for the router's own IPv4 address get an answer.
  if (operation != 1 || target_ip != addresses_.ipv4) return {};
  std::vector<uint8_t> reply(28);
  write16(&reply[0], 1);
  write16(&reply[2], kEtherTypeIpv4);
  reply[4] = 6;
  reply[5] = 4;
  write16(&reply[6], 2);
  std::memcpy(&reply[8], addresses_.mac.data(), 6);
  std::memcpy(&reply[14], addresses_.ipv4.data(), 4);
  std::memcpy(&reply[18], sender_mac.data(), 6);
  std::memcpy(&reply[24], sender_ip.data(), 4);
  // The reply is addressed to the sender's MAC as given in the ARP body, not to the Ethernet
  // source.
  return {ethernet_frame(sender_mac, addresses_.mac, kEtherTypeArp, reply)};
}

std::vector<Frame> RouterNode::receive_ipv4(std::span<const uint8_t> frame) {
  const auto ip = frame.subspan(kEthernetHeader);
  if (ip.size() < 20 || (ip[0] >> 4) != 4) return {};
  // The IHL field counts 32-bit words, so 0x45 means a 20-byte header.
  const size_t header = static_cast<size_t>(ip[0] & 0x0F) * 4;
  const size_t total = read16(ip, 2);
  // The total-length check excludes Ethernet padding beyond the packet and rejects lengths that
  // run past the frame.
  if (header < 20 || total < header || total > ip.size()) return {};
  // Summing the header including its stored checksum gives 0 only when that checksum is valid.
  if (internet_checksum(ip.first(header)) != 0) return {};
  // Fragments are not reassembled: a router answers only whole echo requests.
  if ((read16(ip, 6) & 0x3FFF) != 0) return {};
  if (ip[9] != kProtocolIcmp || array_at<4>(ip, 16) != addresses_.ipv4) return {};
  const auto icmp = ip.subspan(header, total - header);
  if (icmp.size() < 8 || icmp[0] != kIcmpEchoRequest || internet_checksum(icmp) != 0) return {};

  // The reply has a bare 20-byte header that keeps the request's identification, with TOS and
  // flags zero.
  std::vector<uint8_t> reply(20 + icmp.size());
  reply[0] = 0x45;
  write16(&reply[2], static_cast<uint16_t>(reply.size()));
  write16(&reply[4], read16(ip, 4));
  reply[8] = kHopLimit;
  reply[9] = kProtocolIcmp;
  std::memcpy(&reply[12], addresses_.ipv4.data(), 4);
  std::memcpy(&reply[16], ip.data() + 12, 4);
  // The header checksum is taken while its field is still zero from the vector's construction and
  // before the ICMP bytes are copied in.
  write16(&reply[10], internet_checksum(std::span(reply).first(20)));
  std::memcpy(&reply[20], icmp.data(), icmp.size());
  reply[20] = kIcmpEchoReply;
  // The copied request checksum is cleared before the reply's checksum is summed over the ICMP
  // part, now with its type changed.
  reply[22] = reply[23] = 0;
  write16(&reply[22], internet_checksum(std::span(reply).subspan(20)));
  const Mac source = source_of(frame);
  neighbours4_[array_at<4>(ip, 12)] = source;
  return {ethernet_frame(source, addresses_.mac, kEtherTypeIpv4, reply)};
}

// Ignores the unspecified address, multicast addresses and group MACs. Packets parked for the
// address are returned addressed to the learned MAC, in the order they were queued.
std::vector<Frame> RouterNode::learn6(const Ipv6& address, const Mac& mac) {
  if (address == Ipv6{} || is_multicast(address) || is_group(mac)) return {};
  neighbours6_[address] = mac;
  std::vector<Frame> out;
  const auto waiting = waiting_.find(address);
  if (waiting != waiting_.end()) {
    for (auto& packet : waiting->second) out.push_back(to_neighbour(mac, std::move(packet)));
    waiting_.erase(waiting);
  }
  return out;
}

std::vector<Frame> RouterNode::receive_ipv6(std::span<const uint8_t> frame) {
  const auto ip = frame.subspan(kEthernetHeader);
  if (ip.size() < 40 || (ip[0] >> 4) != 6) return {};
  const size_t length = read16(ip, 4);
  // Bytes after the payload length (Ethernet padding) are ignored; a length longer than the frame
  // drops it.
  if (40 + length > ip.size()) return {};
  // Extension headers (MLD's hop-by-hop option) carry nothing the router answers.
  if (ip[6] != kProtocolIcmpv6) return {};
  const Ipv6 source = array_at<16>(ip, 8);
  const Ipv6 destination = array_at<16>(ip, 24);
  const uint8_t hop_limit = ip[7];
  const auto icmp = ip.subspan(40, length);
  if (icmp.size() < 4 ||
      internet_checksum(icmp, ipv6_pseudo_sum(source, destination, static_cast<uint32_t>(length), kProtocolIcmpv6)) != 0) {
    return {};
  }
  const Mac ether_source = source_of(frame);

  switch (icmp[0]) {
    case kNeighbourSolicitation: {
      // 24 bytes cover type, code, checksum, the reserved word and the 16-byte target.
      if (icmp.size() < 24 || hop_limit != kNdHopLimit || icmp[1] != 0) return {};
      const Ipv6 target = array_at<16>(icmp, 8);
      const auto option = link_layer_option(icmp.subspan(24), kOptionSourceLinkLayer);
      // An unspecified source marks duplicate address detection. Nothing is learned, and the
      // answer goes to all-nodes without the solicited flag, so the flags come out 0xA0 instead of
      // 0xE0.
      const bool duplicate_detection = source == Ipv6{};
      std::vector<Frame> out;
      // The asker is learned even when the target turns out not to be the router's, so any packets
      // waiting for it are still released.
      if (!duplicate_detection) out = learn6(source, option.value_or(ether_source));
      if (!is_mine(target)) return out;
      std::vector<uint8_t> message(32);
      message[0] = kNeighbourAdvertisement;
      message[4] = kAdvertisementRouter | kAdvertisementOverride | (duplicate_detection ? 0 : kAdvertisementSolicited);
      std::memcpy(&message[8], target.data(), 16);
      message[24] = kOptionTargetLinkLayer;
      message[25] = 1;
      std::memcpy(&message[26], addresses_.mac.data(), 6);
      const Ipv6 to = duplicate_detection ? kAllNodes : source;
      const Mac to_mac = duplicate_detection ? multicast_mac_of(kAllNodes) : option.value_or(ether_source);
      // The advertisement is sent from the target address itself, which is one of the router's two
      // addresses.
      out.push_back(to_neighbour(to_mac, icmpv6_packet(target, to, kNdHopLimit, std::move(message))));
      return out;
    }
    case kNeighbourAdvertisement: {
      if (icmp.size() < 24 || hop_limit != kNdHopLimit) return {};
      const Ipv6 target = array_at<16>(icmp, 8);
      const auto option = link_layer_option(icmp.subspan(24), kOptionTargetLinkLayer);
      return learn6(target, option.value_or(ether_source));
    }
    case kIcmpv6EchoRequest: {
      if (icmp.size() < 8 || !is_mine(destination)) return {};
      learn6(source, ether_source);
      std::vector<uint8_t> message(icmp.begin(), icmp.end());
      message[0] = kIcmpv6EchoReply;
      return {to_neighbour(ether_source, icmpv6_packet(destination, source, kHopLimit, std::move(message)))};
    }
    case kIcmpv6EchoReply: {
      if (icmp.size() < 8 || !is_mine(destination)) return {};
      // Identifier and sequence are read from ICMPv6 bytes 4–7. Replies to addresses other than
      // the router's never reach the callback.
      if (echo_reply_) echo_reply_(source, read16(icmp, 4), read16(icmp, 6));
      return {};
    }
    default: return {};
  }
}

// Payload byte i holds i, modulo 256. The result is either the echo request itself or a neighbour
// solicitation while the request waits for the target to be resolved.
std::vector<Frame> RouterNode::ping6(const Ipv6& target, uint16_t identifier, uint16_t sequence, size_t payload_size) {
  std::vector<uint8_t> message(8 + payload_size);
  message[0] = kIcmpv6EchoRequest;
  write16(&message[4], identifier);
  write16(&message[6], sequence);
  for (size_t i = 0; i < payload_size; ++i) message[8 + i] = static_cast<uint8_t>(i);
  // fe80::/10 targets get the link-local source address; every other target gets the unique-local
  // one.
  const bool link_local = target[0] == 0xFE && (target[1] & 0xC0) == 0x80;
  const Ipv6& source = link_local ? addresses_.link_local : addresses_.unique_local;
  std::vector<uint8_t> packet = icmpv6_packet(source, target, kHopLimit, std::move(message));
  const auto known = neighbours6_.find(target);
  if (known != neighbours6_.end()) return {to_neighbour(known->second, std::move(packet))};

  auto& waiting = waiting_[target];
  if (waiting.size() == kWaitingPerTarget) waiting.erase(waiting.begin());
  waiting.push_back(std::move(packet));
  std::vector<uint8_t> solicitation(32);
  solicitation[0] = kNeighbourSolicitation;
  std::memcpy(&solicitation[8], target.data(), 16);
  solicitation[24] = kOptionSourceLinkLayer;
  solicitation[25] = 1;
  std::memcpy(&solicitation[26], addresses_.mac.data(), 6);
  // The solicitation goes to the target's solicited-node group at its 33:33 MAC, not to all-nodes.
  const Ipv6 group = solicited_node_of(target);
  return {to_neighbour(multicast_mac_of(group),
                       icmpv6_packet(addresses_.link_local, group, kNdHopLimit, std::move(solicitation)))};
}

}  // namespace sim::lan
