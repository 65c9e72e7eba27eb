/*
 * Helpers that every other LAN piece builds on: bounded big-endian reads and writes, MAC and IPv6
 * address derivations, the Internet checksum with an IPv6 pseudo-header, builders for Ethernet
 * frames and ICMPv6 packets, and conversions between addresses and text. The readers never fail on
 * short input; they return 0 or an all-zero MAC, so callers that need to tell a real zero from a
 * short frame check the length first. icmpv6_packet chains internet_checksum and ipv6_pseudo_sum,
 * and ethernet_frame then wraps the packet it returns.
 */
#include "sim/lan_frame.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace sim::lan {

// Returns 0 when the two bytes would run past the end, which looks the same as a field that really
// holds zero.
uint16_t read16(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void write16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

namespace {
// A frame shorter than offset plus 6 yields the all-zero MAC rather than a partial copy.
Mac mac_at(std::span<const uint8_t> frame, size_t offset) {
  Mac mac{};
  if (frame.size() >= offset + 6) std::memcpy(mac.data(), frame.data() + offset, 6);
  return mac;
}
}  // namespace

Mac destination_of(std::span<const uint8_t> frame) { return mac_at(frame, 0); }
Mac source_of(std::span<const uint8_t> frame) { return mac_at(frame, 6); }
uint16_t ether_type_of(std::span<const uint8_t> frame) {
  // Frames shorter than the 14-byte header report EtherType 0, which matches no case in the
  // router's dispatch.
  return frame.size() < kEthernetHeader ? 0 : read16(frame, 12);
}
// The group bit is the lowest bit of the first byte, so both ff:ff:ff:ff:ff:ff and 33:33:…
// multicast count as group addresses.
bool is_group(const Mac& mac) { return (mac[0] & 0x01) != 0; }

// Adds big-endian 16-bit words, pads an odd last byte with a zero low byte, folds the carries back
// in and complements. Over data that already holds a valid checksum the result is 0, which is how
// receivers check it. Example: {0x00, 0x01, 0xF2} sums to 0x0001 + 0xF200 = 0xF201, giving 0x0DFE.
// Pass an unfolded pseudo-header sum as `initial` to include it.
uint16_t internet_checksum(std::span<const uint8_t> bytes, uint32_t initial) {
  uint64_t sum = initial;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (i < bytes.size()) sum += static_cast<uint32_t>(bytes[i] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Returns an unfolded sum of the pseudo-header: both addresses as sixteen words, the 32-bit length
// as two halves, and the next-header value. It stays well inside 32 bits and is meant as
// internet_checksum's `initial`.
uint32_t ipv6_pseudo_sum(const Ipv6& source, const Ipv6& destination, uint32_t length, uint8_t next_header) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 16; i += 2) {
    sum += static_cast<uint32_t>(source[i] << 8 | source[i + 1]);
    sum += static_cast<uint32_t>(destination[i] << 8 | destination[i + 1]);
  }
  sum += length >> 16;
  sum += length & 0xFFFF;
  sum += next_header;
  return sum;
}

// Modified EUI-64: the universal/local bit of the first byte is flipped and ff:fe is inserted in
// the middle. For example, a2:b1:c2:00:00:01 gives fe80::a0b1:c2ff:fe00:1.
Ipv6 link_local_of(const Mac& mac) {
  return Ipv6{0xFE, 0x80, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(mac[0] ^ 0x02), mac[1], mac[2], 0xFF, 0xFE,
              mac[3], mac[4], mac[5]};
}

// ff02::1:ff followed by the address's low 24 bits.
Ipv6 solicited_node_of(const Ipv6& address) {
  return Ipv6{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF, address[13], address[14], address[15]};
}

Mac multicast_mac_of(const Ipv6& group) { return Mac{0x33, 0x33, group[12], group[13], group[14], group[15]}; }
bool is_multicast(const Ipv6& address) { return address[0] == 0xFF; }

std::string mac_text(const Mac& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::string ipv4_text(const Ipv4& address) {
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, address.data(), text, sizeof text);
  return text;
}

std::string ipv6_text(const Ipv6& address) {
  char text[INET6_ADDRSTRLEN];
  ::inet_ntop(AF_INET6, address.data(), text, sizeof text);
  return text;
}

// Succeeds only when all six groups convert, nothing follows the sixth (the %c would raise the
// count to seven), and the text is exactly 17 characters long.
std::optional<Mac> parse_mac(const std::string& text) {
  Mac mac{};
  unsigned parts[6];
  char tail;
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                  &parts[5], &tail) != 6 ||
      text.size() != 17) {
    return std::nullopt;
  }
  for (size_t i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(parts[i]);
  return mac;
}

std::optional<Ipv6> parse_ipv6(const std::string& text) {
  Ipv6 address{};
  if (::inet_pton(AF_INET6, text.c_str(), address.data()) != 1) return std::nullopt;
  return address;
}

// Nothing is padded to the 60-byte Ethernet minimum, so an ARP frame built here is 42 bytes.
Frame ethernet_frame(const Mac& destination, const Mac& source, uint16_t ether_type, std::span<const uint8_t> payload) {
  Frame frame(kEthernetHeader + payload.size());
  std::memcpy(frame.data(), destination.data(), 6);
  std::memcpy(frame.data() + 6, source.data(), 6);
  write16(frame.data() + 12, ether_type);
  if (!payload.empty()) std::memcpy(frame.data() + kEthernetHeader, payload.data(), payload.size());
  return frame;
}

// `message` must hold at least four bytes. Its checksum field is zeroed before the sum so any
// stale value cannot leak into it. The 40-byte header leaves traffic class and flow label at zero,
// and next header is always ICMPv6.
std::vector<uint8_t> icmpv6_packet(const Ipv6& source, const Ipv6& destination, uint8_t hop_limit,
                                   std::vector<uint8_t> message) {
  message[2] = message[3] = 0;
  const uint16_t checksum = internet_checksum(
      message, ipv6_pseudo_sum(source, destination, static_cast<uint32_t>(message.size()), kProtocolIcmpv6));
  write16(message.data() + 2, checksum);
  std::vector<uint8_t> packet(40 + message.size());
  packet[0] = 0x60;
  write16(packet.data() + 4, static_cast<uint16_t>(message.size()));
  packet[6] = kProtocolIcmpv6;
  packet[7] = hop_limit;
  std::memcpy(packet.data() + 8, source.data(), 16);
  std::memcpy(packet.data() + 24, destination.data(), 16);
  std::memcpy(packet.data() + 40, message.data(), message.size());
  return packet;
}

}  // namespace sim::lan
