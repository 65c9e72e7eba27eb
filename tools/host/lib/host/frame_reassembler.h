// Ethernet frames from channel WifiData, whole again.
//
// The device sends each Ethernet frame it gets from the air to the host as it is, and a frame
// longer than one channel frame (1019 bytes) arrives as consecutive channel frames with no
// marker. This joins them: a channel frame of exactly 1019 bytes whose Ethernet and IP headers
// announce a longer frame waits for the rest; anything else is a frame of its own. The length
// comes from the IPv4 total length or the IPv6 payload length (behind one VLAN tag too); other
// kinds of frame are never longer than one channel frame in practice and pass as they come.
// Feed channel frames in arrival order; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace talovar::host {

// The most one channel frame carries.
inline constexpr std::size_t kWifiDataChunk = 1019;
// The longest Ethernet frame the device passes on (no check sequence; one VLAN tag).
inline constexpr std::size_t kMaxEthernetFrame = 1518;

// The length the frame's headers announce (Ethernet header included), or nothing when they do
// not say (not IP, or too short to tell).
std::optional<std::size_t> announced_frame_length(std::span<const std::uint8_t> frame);

class FrameReassembler {
 public:
  // Takes one channel frame; returns the frame it completes, if any.
  std::optional<std::vector<std::uint8_t>> push(std::span<const std::uint8_t> chunk);

  // Partial frames given up: the next channel frame did not fit the length announced (it then
  // starts a frame of its own), or ended it short.
  std::size_t discarded() const { return discarded_; }
  bool waiting() const { return !pending_.empty(); }

 private:
  std::vector<std::uint8_t> pending_;
  std::size_t expected_ = 0;
  std::size_t discarded_ = 0;
};

}  // namespace talovar::host
