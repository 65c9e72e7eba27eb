/*
 * Passes WifiData channel frames between the device and the host's network stack, counting each
 * outcome in atomics.
 */
#include "host/wifi_data_port.h"

namespace talovar::host {

void WifiDataPort::receive(std::span<const std::uint8_t> channel_frame) {
  auto frame = reassembler_.push(channel_frame);
  // Copies the reassembler's discard count on every call, so counters() never has to touch the
  // reassembler.
  incomplete_ = reassembler_.discarded();
  if (!frame) return;
  ++from_device_;
  deliver_(*frame);
}

bool WifiDataPort::send_frame(std::span<const std::uint8_t> frame) {
  // 14 is the Ethernet header length; kWifiDataChunk is one channel frame.
  if (frame.size() > kWifiDataChunk || frame.size() < 14) {
    ++too_long_;
    return false;
  }
  if (!send_(frame)) {
    ++send_failed_;
    return false;
  }
  ++to_device_;
  return true;
}

WifiDataPort::Counters WifiDataPort::counters() const {
  return Counters{to_device_.load(), from_device_.load(), too_long_.load(), send_failed_.load(), incomplete_.load()};
}

}  // namespace talovar::host
