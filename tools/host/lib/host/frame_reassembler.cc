/*
 * Rejoins Ethernet frames that arrive split over consecutive WifiData channel frames, using the
 * length announced in the IPv4 or IPv6 header. push keeps at most one partial frame in pending_,
 * together with its expected_ length, and counts the partial frames it gives up in discarded_.
 */
#include "host/frame_reassembler.h"

namespace talovar::host {
namespace {

constexpr std::size_t kEthernetHeader = 14;
constexpr std::uint16_t kVlan = 0x8100;
constexpr std::uint16_t kIpv4 = 0x0800;
constexpr std::uint16_t kIpv6 = 0x86DD;

// Big-endian, as network headers are; the caller makes sure at+1 is in range.
std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

}  // namespace

std::optional<std::size_t> announced_frame_length(std::span<const std::uint8_t> frame) {
  if (frame.size() < kEthernetHeader) return std::nullopt;
  std::size_t header = kEthernetHeader;
  std::uint16_t type = read16(frame, 12);
  if (type == kVlan) {
    if (frame.size() < header + 4) return std::nullopt;
    type = read16(frame, 16);
    header += 4;
  }
  // The IPv4 total length (offset 2) includes the IP header, while the IPv6 payload length (offset
  // 4) leaves out the fixed 40-byte header. For example, untagged IPv4 with a total length of 1500
  // gives 14 + 1500 = 1514.
  if (type == kIpv4 && frame.size() >= header + 4) return header + read16(frame, header + 2);
  if (type == kIpv6 && frame.size() >= header + 6) return header + 40 + read16(frame, header + 4);
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> FrameReassembler::push(std::span<const std::uint8_t> chunk) {
  if (!pending_.empty()) {
    if (pending_.size() + chunk.size() <= expected_) {
      pending_.insert(pending_.end(), chunk.begin(), chunk.end());
      if (pending_.size() == expected_) {
        std::vector<std::uint8_t> frame = std::move(pending_);
        pending_.clear();
        return frame;
      }
      // Only a full channel frame can have more behind it.
      if (chunk.size() == kWifiDataChunk) return std::nullopt;
      // The remainder ended short, e.g. 1019 + 380 of an expected 1400: the frame is incomplete
      // and dropped.
      pending_.clear();
      ++discarded_;
      return std::nullopt;
    }
    // Not the rest of that frame: the partial one is lost, this one starts afresh.
    pending_.clear();
    ++discarded_;
  }
  const auto announced = announced_frame_length(chunk);
  // Waits only when a full 1019-byte piece announces more, up to 1518. A 1514-byte frame waits
  // after its first 1019 bytes and completes with the next 495.
  if (chunk.size() == kWifiDataChunk && announced && *announced > chunk.size() && *announced <= kMaxEthernetFrame) {
    pending_.assign(chunk.begin(), chunk.end());
    expected_ = *announced;
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(chunk.begin(), chunk.end());
}

}  // namespace talovar::host
