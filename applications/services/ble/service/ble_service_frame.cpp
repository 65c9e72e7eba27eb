// Staging buffers for service frames: they grow to the largest frame seen (at most 1004 bytes)
// and are reused.
#include <string.h>

#include "quor/core/quor_check.h"
#include "service/ble_service.h"

// The frame starts with no buffer and size 0; its semaphore is the ownership token that take
// acquires and release gives back.
BleServiceFrame* ble_service_frame_alloc() {
  auto* frame = new BleServiceFrame();
  frame->lock = quor_semaphore_alloc(1, 1);
  return frame;
}

bool ble_service_frame_take(BleServiceFrame* frame, uint32_t timeout_ms) {
  return quor_semaphore_acquire(frame->lock, timeout_ms) == QuorStatusOk;
}

void ble_service_frame_release(BleServiceFrame* frame) {
  // The whole allocation is zeroed but kept, so later frames of up to the same size allocate
  // nothing.
  if (frame->buf != nullptr) memset(frame->buf, 0, frame->size);
  frame->free_offset = 0;
  frame->pending = false;
  quor_semaphore_release(frame->lock);
}

bool ble_service_frame_append(BleServiceFrame* frame, const void* data, size_t size) {
  // Written as a subtraction so free_offset + size cannot wrap; this check keeps free_offset at
  // most BleIntercomFrameSizeMax, so the subtraction cannot underflow either.
  if (size > BleIntercomFrameSizeMax - frame->free_offset) return false;
  const size_t needed = frame->free_offset + size;
  // The buffer grows to exactly the bytes needed and copies only the used prefix; e.g. 20 bytes
  // held and 100 appended give a 120-byte buffer.
  if (needed > frame->size) {
    auto* grown = new uint8_t[needed]();
    if (frame->buf != nullptr) memcpy(grown, frame->buf, frame->free_offset);
    delete[] frame->buf;
    frame->buf = grown;
    frame->size = needed;
  }
  if (size > 0) memcpy(frame->buf + frame->free_offset, data, size);
  // A zero-size append still succeeds and leaves the offset unchanged.
  frame->free_offset = needed;
  return true;
}

bool ble_service_prepare_send_intercom_frame(BleServiceObject* service, BleServiceCommandEnum command,
                                             BleIntercomFrameType frame_type, uint8_t result, const uint8_t* data,
                                             size_t size) {
  BleIntercomFrameHeader header{};
  header.result = result;
  header.command = static_cast<uint8_t>(command);
  header.service_index = static_cast<uint16_t>(service->config->index);
  header.num = service->sequence_num;
  header.source = BleIntercomFrameSourceService;
  header.frame_type = static_cast<uint8_t>(frame_type);
  header.data_size = static_cast<uint32_t>(size);
  // The header is built before the frame is taken, so the frame is held only for copying and
  // sending.
  if (!ble_service_frame_take(service->output_frame, 500)) {
    ble_service_set_error(service, "Unable to send data via intercom");
    return false;
  }
  // Header and payload go into one contiguous buffer so intercom_tx sends them as a single frame.
  bool sent = ble_service_frame_append(service->output_frame, &header, sizeof header) &&
              ble_service_frame_append(service->output_frame, data, size);
  if (sent) {
    const size_t total = service->output_frame->free_offset;
    // A short write counts as a failure.
    sent = intercom_tx(service->intercom_ch, service->output_frame->buf, total, 1000) == total;
  }
  if (sent) {
    // The counter moves only on success, so the frame sent after a failure reuses the same num.
    ++service->sequence_num;
  } else {
    ble_service_set_error(service, "Unable to send data via intercom");
  }
  // The frame is released on every path after a successful take, failures included.
  ble_service_frame_release(service->output_frame);
  return sent;
}
