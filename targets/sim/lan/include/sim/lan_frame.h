// Ethernet, ARP, IPv4 and IPv6 helpers for the simulated LAN: reading fields at fixed offsets
// with bounds checks, building the few packets the router node sends, and checksums.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::lan {

using Mac = std::array<uint8_t, 6>;
using Ipv4 = std::array<uint8_t, 4>;
using Ipv6 = std::array<uint8_t, 16>;
using Frame = std::vector<uint8_t>;

inline constexpr Mac kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr size_t kEthernetHeader = 14;
inline constexpr uint16_t kEtherTypeIpv4 = 0x0800;
inline constexpr uint16_t kEtherTypeArp = 0x0806;
inline constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
inline constexpr uint8_t kProtocolIcmp = 1;
inline constexpr uint8_t kProtocolIcmpv6 = 58;

// Big-endian fields.
uint16_t read16(std::span<const uint8_t> bytes, size_t offset);
void write16(uint8_t* at, uint16_t value);

Mac destination_of(std::span<const uint8_t> frame);
Mac source_of(std::span<const uint8_t> frame);
// 0 for a frame shorter than an Ethernet header.
uint16_t ether_type_of(std::span<const uint8_t> frame);
// Broadcast and multicast addresses have the group bit.
bool is_group(const Mac& mac);

// The one's-complement sum of RFC 1071, folded and complemented, over `bytes` plus `initial`
// (a partial sum of a pseudo-header).
uint16_t internet_checksum(std::span<const uint8_t> bytes, uint32_t initial = 0);
// The partial sum of the IPv6 pseudo-header for an upper-layer packet.
uint32_t ipv6_pseudo_sum(const Ipv6& source, const Ipv6& destination, uint32_t length, uint8_t next_header);

// fe80::/64 with the modified EUI-64 interface identifier of `mac`.
Ipv6 link_local_of(const Mac& mac);
// ff02::1:ffXX:XXXX for `address`.
Ipv6 solicited_node_of(const Ipv6& address);
// 33:33 followed by the group's last four bytes.
Mac multicast_mac_of(const Ipv6& group);
bool is_multicast(const Ipv6& address);

std::string mac_text(const Mac& mac);
std::string ipv4_text(const Ipv4& address);
std::string ipv6_text(const Ipv6& address);
std::optional<Mac> parse_mac(const std::string& text);
std::optional<Ipv6> parse_ipv6(const std::string& text);

// An Ethernet II frame around `payload`.
Frame ethernet_frame(const Mac& destination, const Mac& source, uint16_t ether_type, std::span<const uint8_t> payload);

// An IPv6 packet (header and payload) with the ICMPv6 message `message`, its checksum filled in.
std::vector<uint8_t> icmpv6_packet(const Ipv6& source, const Ipv6& destination, uint8_t hop_limit,
                                   std::vector<uint8_t> message);

}  // namespace sim::lan
