/*
 * Keeps unsent bytes in order and offers them to the sink until it takes none; next_ marks the
 * first untaken byte.
 */
#include "host/byte_output.h"

#include <algorithm>

namespace talovar::host {

void ByteOutput::write(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  flush();
}

bool ByteOutput::flush() {
  while (!empty()) {
    const std::size_t taken =
        std::min(sink_(std::span(pending_).subspan(next_)), pending_.size() - next_);
    if (taken == 0) break;
    next_ += taken;
  }
  if (empty()) discard();
  return empty();
}

void ByteOutput::discard() {
  pending_.clear();
  next_ = 0;
}

}  // namespace talovar::host
