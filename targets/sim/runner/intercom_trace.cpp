/*
 * Builds the trace from raw UART bytes. Each direction has its own FrameStream, which skips that
 * direction's handshake and then cuts fixed-size frames. Each complete frame is turned into one
 * line by trace_line and written at once. Frames to the device are stamped with the time of their
 * first byte, and frames from the device with the time of their last.
 */
#include "intercom_trace.h"

#include <algorithm>
#include <cinttypes>

#include "host/frame_codec.h"

namespace sim {

namespace host = talovar::host;

void FrameStream::feed(std::span<const uint8_t> bytes, uint64_t time_ns,
                       const FrameCallback& on_frame) {
  size_t i = 0;
  // Before the handshake is through, only the expected control character counts; the device
  // drops everything else, and so does the trace.
  while (i < bytes.size() && matched_ < control_.size()) {
    // A byte that is not the next control character is consumed without advancing `matched_`. For
    // example, with "ab" and input 0x55 'a' 'x' 'b', only 'a' and 'b' count. Once all characters
    // have matched, this loop never runs again, so later control characters are frame bytes.
    if (bytes[i++] == static_cast<uint8_t>(control_[matched_])) ++matched_;
  }
  while (i < bytes.size()) {
    if (fill_ == 0) first_ns_ = time_ns;
    // `take` is capped at what is left of the current frame, so one feed can finish a frame and
    // begin the next. Given 25 bytes with 24 missing, 24 complete the frame and 1 starts the next.
    const size_t take = std::min(bytes.size() - i, frame_.size() - fill_);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), take, frame_.begin() + fill_);
    fill_ += take;
    i += take;
    if (fill_ == frame_.size()) {
      // `fill_` is reset before the callback, so the next byte starts a fresh frame and its time
      // is taken again.
      fill_ = 0;
      on_frame(host::frame_from_bytes(frame_), first_ns_, time_ns);
    }
  }
}

std::string trace_line(host::FrameDirection direction, uint64_t time_ns,
                       const IntercomFrame& frame) {
  char head[160];
  // Splits the nanoseconds into seconds and nine zero-padded digits, so 1'500'000'123 prints as
  // "1.500000123".
  std::snprintf(head, sizeof head, "%" PRIu64 ".%09" PRIu64 " %s %s(%u) size %u check %s: ",
                time_ns / 1'000'000'000, time_ns % 1'000'000'000,
                direction == host::FrameDirection::ToDevice ? "to-device" : "from-device",
                std::string(host::channel_name(frame.channel_id)).c_str(),
                static_cast<unsigned>(frame.channel_id), static_cast<unsigned>(frame.data_size),
                intercom_frame_is_valid(&frame) ? "ok" : "BAD");
  return head + host::describe_frame(frame);
}

void IntercomTrace::to_device(std::span<const uint8_t> bytes, uint64_t time_ns) {
  to_device_.feed(bytes, time_ns, [this](const IntercomFrame& frame, uint64_t first, uint64_t) {
    write(trace_line(host::FrameDirection::ToDevice, first, frame));
  });
}

void IntercomTrace::from_device(uint8_t byte, uint64_t time_ns) {
  from_device_.feed(std::span(&byte, 1), time_ns,
                    [this](const IntercomFrame& frame, uint64_t, uint64_t last) {
                      write(trace_line(host::FrameDirection::FromDevice, last, frame));
                    });
}

void IntercomTrace::note(uint64_t time_ns, const std::string& text) {
  char head[48];
  std::snprintf(head, sizeof head, "# %" PRIu64 ".%09" PRIu64 " ", time_ns / 1'000'000'000,
                time_ns % 1'000'000'000);
  write(head + text);
}

void IntercomTrace::write(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  // Flushing every line puts it in the file as soon as it is written.
  std::fflush(out_);
}

}  // namespace sim
