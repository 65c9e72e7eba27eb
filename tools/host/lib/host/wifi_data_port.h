// The host's end of channel WifiData: the Ethernet port the co-processor's Wi-Fi interface is
// for the host's own network stack.
//
// Frames from the host's stack go to the device one per channel frame, so a frame longer than
// one channel frame (1019 bytes) cannot be sent: the device would take each piece for a frame of
// its own. Such frames are refused and counted (give the host's interface an MTU of 1005).
// Frames from the device arrive whole, or split over consecutive channel frames when longer
// than 1019 bytes; they are joined (FrameReassembler) before delivery.
//
// receive() is called with the device's channel frames in order (the session's delivery
// thread); send_frame() from any one thread. The counters may be read from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "host/frame_reassembler.h"

namespace talovar::host {

// The MTU a host interface needs so that each of its frames fits one channel frame.
inline constexpr unsigned kWifiDataMtu = kWifiDataChunk - 14;

class WifiDataPort {
 public:
  // Hands one channel frame to the link; true when it was sent.
  using Send = std::function<bool(std::span<const std::uint8_t> frame)>;
  // One whole Ethernet frame from the device for the host's stack.
  using Deliver = std::function<void(std::span<const std::uint8_t> frame)>;

  WifiDataPort(Send send, Deliver deliver) : send_(std::move(send)), deliver_(std::move(deliver)) {}

  void receive(std::span<const std::uint8_t> channel_frame);
  // False when the frame is too long (or shorter than an Ethernet header) or the link did not
  // take it.
  bool send_frame(std::span<const std::uint8_t> frame);

  struct Counters {
    std::size_t to_device = 0;
    std::size_t from_device = 0;
    std::size_t too_long = 0;       // refused: longer than one channel frame
    std::size_t send_failed = 0;    // the link did not take it
    std::size_t incomplete = 0;     // split frames from the device given up
  };
  Counters counters() const;

 private:
  Send send_;
  Deliver deliver_;
  FrameReassembler reassembler_;
  std::atomic<std::size_t> to_device_{0}, from_device_{0}, too_long_{0}, send_failed_{0}, incomplete_{0};
};

}  // namespace talovar::host
