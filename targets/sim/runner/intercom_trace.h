// The simulator's intercom trace (--trace FILE): every frame that crosses USART0, in both
// directions, one line each with its virtual time, channel, size, check result and a decode.
//
// The UART carries no framing: a direction's stream is the control-string handshake and then
// back-to-back 1024-byte frames. FrameStream finds the frames the way the device does: it
// drops bytes until each control character in turn has arrived, then counts 1024 bytes a frame.
#pragma once

#include <wire/intercom_frame.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "host/frame_event.h"

namespace sim {

class FrameStream {
 public:
  // `frame` with the time its first byte and its last byte were seen.
  using FrameCallback =
      std::function<void(const IntercomFrame& frame, uint64_t first_ns, uint64_t last_ns)>;

  explicit FrameStream(std::string control_string) : control_(std::move(control_string)) {}

  // Bytes seen at `time_ns`.
  void feed(std::span<const uint8_t> bytes, uint64_t time_ns, const FrameCallback& on_frame);

 private:
  const std::string control_;
  size_t matched_ = 0;  // control characters seen so far
  std::array<uint8_t, IntercomFrameSize> frame_{};
  size_t fill_ = 0;
  uint64_t first_ns_ = 0;
};

// One trace line, without the end of line:
//   "<seconds>.<9 digits> <to-device|from-device> <channel>(<id>) size <n> check <ok|BAD>: <decode>"
std::string trace_line(talovar::host::FrameDirection direction, uint64_t time_ns,
                       const IntercomFrame& frame);

// Writes the lines of both directions to `out` (flushed after each line).
class IntercomTrace {
 public:
  IntercomTrace(FILE* out, const std::string& control_string)
      : out_(out), to_device_(control_string), from_device_(control_string) {}

  // Bytes the host handed to the line at `time_ns`; a frame counts from its first byte.
  void to_device(std::span<const uint8_t> bytes, uint64_t time_ns);
  // A byte from the device, complete at `time_ns`; a frame counts from its last byte.
  void from_device(uint8_t byte, uint64_t time_ns);
  // A line of its own, starting with '#'.
  void note(uint64_t time_ns, const std::string& text);

 private:
  void write(const std::string& line);

  FILE* out_;
  FrameStream to_device_;
  FrameStream from_device_;
};

}  // namespace sim
