// The Ethernet segment behind each simulated access point, and the air between it and the
// device. Host code, part of the simulator; the network processor's model connects the device.
//
// Each access point has a segment of its own with a router node on it (sim/router_node.h). The
// device is on the segment of the access point it is associated with: frames its driver sends
// cross the air to that segment's wire, and frames on the wire for the device's MAC, broadcast
// and multicast cross the air back to its driver. The air takes a plausible time per frame
// (contention, preamble, the frame at 65 Mbit/s, the acknowledgement) and carries one frame at a
// time; the wire and the router add a few microseconds. Everything happens in virtual time, with
// randomness from Machine::random(), so runs repeat exactly.
//
// Optionally every frame of the air (both directions) goes to a pcap file, and the joined
// segment's wire is bridged to an outside port (a TAP device, in real-time mode); the router node
// stays on the segment then.
//
// Everything here is called on the CPU's thread (a model's event, Machine::schedule'd actions,
// Machine::post_external).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "sim/lan_frame.h"
#include "sim/router_node.h"

namespace sim::lan {

// The device as the network processor's model offers it to the LAN.
struct DeviceLink {
  Mac mac{};
  // The access point the device is associated with, if any.
  std::function<std::optional<Mac>()> joined_bssid;
  // Hands a frame to the driver; false when the network processor drops it.
  std::function<bool(const Frame&)> deliver;
};
void attach_device(DeviceLink link);

// The device sent `frame` while associated with `bssid`: it crosses the air to that segment.
void device_sent(const Mac& bssid, Frame frame);

// The router node of `bssid`'s segment (created on first use).
RouterNode& router(const Mac& bssid);
// Makes the router of `bssid`'s segment send `frames` now (e.g. what RouterNode::ping6 built).
void router_send(const Mac& bssid, std::vector<Frame> frames);

// Every frame of the air from now on goes to `path` (pcap, virtual-time stamps).
bool capture_air(const std::string& path, std::string& error);

// Bridges the wire of the segment the device is associated with to an outside port: frames on
// that wire go to `to_outside`; frames from outside enter through from_outside(). While the
// device is not associated, frames from outside reach nobody.
void bridge_outside(std::function<void(const Frame&)> to_outside);
void from_outside(Frame frame);

// The time one frame of `bytes` takes on the air, before the random contention.
uint64_t air_time_ns(size_t bytes);

}  // namespace sim::lan
