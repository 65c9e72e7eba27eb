// The receive thread: one DMA reception of a whole frame at a time, validated and dispatched on
// this thread.
#include "intercom_internal.h"
#include "quor/core/quor_check.h"

namespace {

constexpr size_t kRxThreadStackBytes = 2048;

// Interrupt context: the DMA has filled rx_frame.
void on_rx_event(QuorHalSerialHandle* /*handle*/, QuorHalSerialRxEvent event, void* context) {
  if ((event & QuorHalSerialRxEventData) == 0) return;
  quor_thread_flags_set(static_cast<QuorThreadId>(context), IntercomRxThreadFlagFrameReceived);
}

// Runs in whichever thread changed the status.
void on_status(const void* item, void* context) {
  if (*static_cast<const uint8_t*>(item) == IntercomStatusOk) return;
  quor_thread_flags_set(static_cast<QuorThreadId>(context), IntercomRxThreadFlagErrorOccurred);
}

void suspend_self() { quor_thread_suspend(quor_thread_get_current_id()); }

int32_t rx_thread(void* context) {
  auto* intercom = static_cast<Intercom*>(context);
  quor_hal_serial_set_rx_callback(intercom->serial, on_rx_event, quor_thread_get_current_id());
  for (;;) {
    // Armed again only once the last frame's callback returned: meanwhile the UART's automatic
    // RTS holds the other side back as soon as the receive FIFO is full.
    quor_hal_serial_dma_rx_start(intercom->serial, reinterpret_cast<uint8_t*>(&intercom->rx_frame),
                                 sizeof(intercom->rx_frame));
    const uint32_t flags =
        quor_thread_flags_wait(IntercomRxThreadFlagFrameReceived | IntercomRxThreadFlagErrorOccurred,
                               QuorFlagWaitAny, QuorWaitForever);
    quor_check((flags & QuorFlagError) == 0);
    if ((flags & IntercomRxThreadFlagErrorOccurred) != 0) suspend_self();
    if (!intercom_rx_handle_frame(intercom, &intercom->rx_frame)) {
      // There is no resynchronisation: frame boundaries follow from the byte count alone, so
      // after one bad frame nothing that follows can be trusted.
      intercom_set_status(intercom, IntercomStatusErrorFraming);
      intercom_dump_frame(&intercom->rx_frame);
      suspend_self();
    }
  }
}

}  // namespace

extern "C" {

void intercom_rx_start_thread(Intercom* intercom) {
  quor_check(intercom != nullptr);
  QuorThread* thread =
      quor_thread_alloc_service("IntercomRxSrv", kRxThreadStackBytes, rx_thread, intercom);
  quor_state_subscribe(intercom->state, on_status, quor_thread_get_id(thread));
  quor_thread_start(thread);
}

bool intercom_rx_handle_frame(Intercom* intercom, const IntercomFrame* frame) {
  // The same rules as the host side's: a frame that breaks them ends the link.
  if (intercom_frame_check(frame) != IntercomFrameCheckAccepted) return false;
  if (frame->channel_id < IntercomChannelIdMax) {
    intercom_channel_call_callback(&intercom->channels[frame->channel_id], frame);
  } else {
    intercom_meta_process_frame(intercom, frame);
  }
  return true;
}

}  // extern "C"
