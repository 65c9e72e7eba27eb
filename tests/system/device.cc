/*
 * Device-side test helpers: opening the published intercom, reading its link status, and an echo.
 * Each echo channel's receive callback copies the payload and its channel id into one queue shared
 * by all opened channels. The echo thread takes frames out in arrival order and sends each back on
 * the channel it came from.
 */
#include "device.h"

#include <cstring>

#include "quor/core/quor_check.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_record.h"

namespace system_test {

namespace {

// Frames the echo holds; when full, the receive thread waits and flow control holds the host.
constexpr uint32_t kEchoDepth = 4;

struct EchoFrame {
  uint8_t channel_id;
  uint16_t size;
  uint8_t data[IntercomFrameDataSizeMax];
};

struct EchoChannel {
  QuorMessageQueue* queue;
  uint8_t channel_id;
};

// Only the receive thread calls this, one frame at a time.
void on_echo_rx(const uint8_t* data, size_t size, void* context) {
  static EchoFrame frame;
  const auto* channel = static_cast<const EchoChannel*>(context);
  frame.channel_id = channel->channel_id;
  frame.size = static_cast<uint16_t>(size);
  std::memcpy(frame.data, data, size);
  // A put that does not return QuorStatusOk fails the check; while the queue is full, the put
  // blocks the receive thread.
  quor_check(quor_message_queue_put(channel->queue, &frame, QuorWaitForever) == QuorStatusOk);
}

}  // namespace

Intercom* open_intercom() { return static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME)); }

IntercomStatus intercom_status(Intercom* intercom) {
  uint8_t status = 0;
  quor_state_get(intercom_get_state(intercom), &status);
  return static_cast<IntercomStatus>(status);
}

void run_echo(uint32_t channels) {
  Intercom* intercom = open_intercom();
  QuorMessageQueue* queue = quor_message_queue_alloc(kEchoDepth, sizeof(EchoFrame));
  static EchoChannel echo[IntercomChannelIdMax];
  static IntercomChannel* opened[IntercomChannelIdMax];
  for (uint8_t id = 0; id < IntercomChannelIdMax; ++id) {
    // Bit `id` of `channels` selects channel `id`: for example, 0b101 opens ids 0 and 2 and skips
    // the rest.
    if ((channels & (1u << id)) == 0) continue;
    echo[id] = EchoChannel{queue, id};
    opened[id] = intercom_channel_open(intercom, static_cast<IntercomChannelId>(id), on_echo_rx,
                                       &echo[id]);
  }
  static EchoFrame frame;
  for (;;) {
    quor_check(quor_message_queue_get(queue, &frame, QuorWaitForever) == QuorStatusOk);
    // Empty payloads are taken off the queue but not echoed.
    if (frame.size > 0) intercom_tx(opened[frame.channel_id], frame.data, frame.size, QuorWaitForever);
  }
}

}  // namespace system_test
