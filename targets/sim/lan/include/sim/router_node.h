// The small router on the Ethernet segment behind each simulated access point, so that tests
// and people have a peer on the LAN without anything outside the simulator.
//
// It answers ARP for its IPv4 address, ICMPv4 echo, IPv6 neighbour solicitations for its
// link-local and unique-local addresses and ICMPv6 echo, and pings an IPv6 neighbour itself
// (soliciting its link-layer address first when it does not know it). It forwards nothing and
// sends no router advertisements. Pure frame processing: frames in, frames out, no time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "sim/lan_frame.h"

namespace sim::lan {

struct RouterAddresses {
  Mac mac{};
  Ipv4 ipv4{};  // in a /24
  Ipv6 link_local{};
  Ipv6 unique_local{};  // in a /64
};

// The router behind the access point `bssid`: its MAC is the BSSID with the locally
// administered bit set, 192.168.17.1/24, the link-local address of that MAC and fd17:917::1/64.
RouterAddresses router_addresses_for(const Mac& bssid);

class RouterNode {
 public:
  explicit RouterNode(RouterAddresses addresses);

  const RouterAddresses& addresses() const { return addresses_; }

  // A frame seen on the segment; returns what the router sends in answer (often nothing).
  // Frames for another station, malformed ones and ones with a wrong checksum are ignored.
  std::vector<Frame> receive(std::span<const uint8_t> frame);

  // An ICMPv6 echo request to `target` with `payload_size` bytes of data: the request itself,
  // or a neighbour solicitation when the target's link-layer address is unknown (the request
  // follows the advertisement; a few wait per target, older ones give way).
  std::vector<Frame> ping6(const Ipv6& target, uint16_t identifier, uint16_t sequence, size_t payload_size);

  // Called for every echo reply addressed to the router (IPv6).
  using EchoReplyHandler = std::function<void(const Ipv6& from, uint16_t identifier, uint16_t sequence)>;
  void on_echo_reply(EchoReplyHandler handler) { echo_reply_ = std::move(handler); }

  // What the router has learnt of its neighbours.
  const std::map<Ipv6, Mac>& neighbours6() const { return neighbours6_; }
  const std::map<Ipv4, Mac>& neighbours4() const { return neighbours4_; }

 private:
  bool is_mine(const Ipv6& address) const;
  bool accepts(const Mac& destination) const;
  std::vector<Frame> receive_arp(std::span<const uint8_t> frame);
  std::vector<Frame> receive_ipv4(std::span<const uint8_t> frame);
  std::vector<Frame> receive_ipv6(std::span<const uint8_t> frame);
  std::vector<Frame> learn6(const Ipv6& address, const Mac& mac);
  Frame to_neighbour(const Mac& mac, std::vector<uint8_t> packet) const;

  RouterAddresses addresses_;
  std::map<Ipv6, Mac> neighbours6_;
  std::map<Ipv4, Mac> neighbours4_;
  // IPv6 packets waiting for their destination's neighbour advertisement.
  std::map<Ipv6, std::vector<std::vector<uint8_t>>> waiting_;
  EchoReplyHandler echo_reply_;
};

}  // namespace sim::lan
