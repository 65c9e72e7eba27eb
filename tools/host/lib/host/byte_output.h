// The link's outgoing byte stream. The sink takes what the transport can take now; the rest
// waits here, in order, until the next flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace talovar::host {

// Hands bytes to the transport; returns how many it took (0..size). Must not call back into
// the link.
using ByteSink = std::function<std::size_t(std::span<const std::uint8_t>)>;

class ByteOutput {
 public:
  explicit ByteOutput(ByteSink sink) : sink_(std::move(sink)) {}

  // Queues the bytes and flushes.
  void write(std::span<const std::uint8_t> bytes);
  // Offers the waiting bytes to the sink again; true when nothing is left.
  bool flush();
  bool empty() const { return next_ == pending_.size(); }
  void discard();

 private:
  ByteSink sink_;
  std::vector<std::uint8_t> pending_;
  std::size_t next_ = 0;  // first byte of pending_ the sink has not taken
};

}  // namespace talovar::host
