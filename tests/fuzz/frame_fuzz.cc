// Fuzz target "frame": frames from the host as the device's receive path takes them in
// (intercom_rx_handle_frame: size and check validation, dispatch to a channel's callback or to
// the meta processing), on the whole firmware.
//
// Input: a sequence of frame records, each
//   flags (1)    bit 0: store the right check (so that most frames get past it);
//                bit 1: take data_size modulo 1020 (so that most sizes are in range)
//   channel (1), data_size (2, little-endian)
//   data         min(data_size, 1019) bytes, or fewer when the input ends
//   check (2)    only without bit 0; missing bytes are 0
// Bytes past data_size are filled with a pattern: they carry no meaning.
//
// Checked for every frame: the device accepts exactly the frames the protocol allows (judged by
// a model written here from the wire format, with a CRC computed bit by bit), the Debug
// channel's callback gets exactly the frame's payload, and nothing halts the device. After the
// input the Cli service is told to disconnect and must be back at rest (heap at its level
// before) within a few seconds of virtual time.
#include <wire/intercom_frame.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "intercom_internal.h"

namespace {

constexpr uint8_t kSeal = 1;
constexpr uint8_t kSizeInRange = 2;
// Beyond the frame times: longer than any callback may hold the receive thread.
constexpr uint64_t kReceiveLimit = 5 * sim::kSec;

// The protocol's CRC-16 (polynomial 0x0007, MSB first, initial 0, no final XOR), one bit at a
// time: a second opinion beside the firmware's bytewise formula.
uint16_t crc16_bitwise(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x0007) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

// What the protocol allows, from the wire format alone.
bool allowed(const IntercomFrame& frame) {
  if (frame.data_size > IntercomFrameDataSizeMax) return false;
  if (frame.check != crc16_bitwise(reinterpret_cast<const uint8_t*>(&frame),
                                   IntercomFrameHeaderSize + frame.data_size)) {
    return false;
  }
  if (frame.channel_id < IntercomChannelIdMax) return true;
  if (frame.channel_id > IntercomChannelIdMax || frame.data_size != 2) return false;
  if (frame.data[0] == IntercomMetaFrameTypeHeartbeat) return true;
  return frame.data[0] == IntercomMetaFrameTypeChannelReady && frame.data[1] < IntercomChannelIdMax;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  size_t take(uint8_t* out, size_t wanted) {
    const size_t n = std::min(wanted, size_ - at_);
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::vector<IntercomFrame> decode(const uint8_t* data, size_t size) {
  std::vector<IntercomFrame> frames;
  Reader in(data, size);
  while (!in.done()) {
    IntercomFrame frame;
    std::memset(&frame, 0xA5, sizeof frame);
    const uint8_t flags = in.byte();
    frame.channel_id = in.byte();
    uint16_t data_size = in.byte();
    data_size = static_cast<uint16_t>(data_size | in.byte() << 8);
    if (flags & kSizeInRange) data_size %= IntercomFrameDataSizeMax + 1;
    frame.data_size = data_size;
    in.take(frame.data, std::min<size_t>(data_size, IntercomFrameDataSizeMax));
    if (flags & kSeal) {
      frame.check = intercom_frame_compute_check(&frame);
    } else {
      uint16_t check = in.byte();
      frame.check = static_cast<uint16_t>(check | in.byte() << 8);
    }
    frames.push_back(frame);
  }
  return frames;
}

struct Delivery {
  bool called = false;
  std::vector<uint8_t> payload;
};
Delivery debug_delivery;

void on_debug(const uint8_t* data, size_t size, void*) {
  debug_delivery.called = true;
  debug_delivery.payload.assign(data, data + size);
}

std::string describe(const IntercomFrame& frame) {
  char text[64];
  std::snprintf(text, sizeof text, "channel %u, data_size %u, check 0x%04X", frame.channel_id,
                frame.data_size, frame.check);
  return text;
}

void take_in(const std::vector<IntercomFrame>& frames) {
  std::string problem;
  const bool returned = fuzz::run_job(
      [&] {
        for (const IntercomFrame& frame : frames) {
          fuzz::note("frame: " + describe(frame));
          debug_delivery = {};
          const bool accepted = fuzz::deliver(frame);
          if (accepted != allowed(frame)) {
            problem = std::string(accepted ? "accepted" : "rejected") + " a frame the protocol " +
                      (accepted ? "does not allow" : "allows") + ": " + describe(frame);
            return;
          }
          const bool for_debug = accepted && frame.channel_id == IntercomChannelIdDebug;
          if (debug_delivery.called != for_debug ||
              (for_debug && (debug_delivery.payload.size() != frame.data_size ||
                             !std::equal(debug_delivery.payload.begin(), debug_delivery.payload.end(),
                                         frame.data)))) {
            problem = "the Debug channel's callback did not get exactly the payload: " + describe(frame);
            return;
          }
        }
      },
      frames.size() * sim::kMs + kReceiveLimit);
  if (!returned) fuzz::finding("the receive path was still blocked after 5 s of virtual time");
  if (!problem.empty()) fuzz::finding(problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::boot(on_debug);
  fuzz::start_input();
  take_in(decode(data, size));
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}
