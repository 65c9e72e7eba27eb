// The intercom service: allocation, the link status and what each status does, and the
// transmit path (one frame in flight, moved by DMA).
#include "intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor_hal/quor_hal_serial_control.h"

namespace {

constexpr const char kTag[] = "Intercom";

void unrecoverable_error(Intercom* intercom) {
  QUOR_LOG_E(kTag, "Unrecoverable error encountered. Suspending service...");
  // An idle transmitter would still hand its token to one more sender, whose frame nobody
  // would ever send: keep it, so that every later send times out or blocks.
  quor_semaphore_acquire(intercom->tx_semaphore, 0);
  // Nothing resumes the service: the link stays down until the device restarts.
  quor_thread_suspend(quor_thread_get_current_id());
}

void run_startup_sequence(Intercom* intercom) {
  const bool synced = intercom_sync_serial(intercom->serial);
  intercom_set_status(intercom, synced ? IntercomStatusOk : IntercomStatusErrorSync);
}

// Interrupt context.
void on_tx_event(QuorHalSerialHandle* /*handle*/, QuorHalSerialTxEvent event, void* context) {
  if ((event & QuorHalSerialTxEventComplete) == 0) return;
  quor_event_loop_set_custom_event(static_cast<Intercom*>(context)->event_loop,
                                   IntercomCustomEventFrameSent);
}

void begin_operation(Intercom* intercom) {
  quor_hal_serial_set_tx_callback(intercom->serial, on_tx_event, intercom);
  quor_hal_serial_dma_init(intercom->serial);
  intercom_rx_start_thread(intercom);
  intercom_start_heartbeat_thread(intercom);
  // The semaphore was created empty, so every sender so far waits here; they go now, in the
  // order in which they obtain it.
  quor_check(quor_semaphore_release(intercom->tx_semaphore) == QuorStatusOk);
}

void handle_status(Intercom* intercom) {
  switch (intercom_get_status(intercom)) {
    case IntercomStatusOk:
      begin_operation(intercom);
      return;
    case IntercomStatusUnknown:
      run_startup_sequence(intercom);
      return;
    case IntercomStatusErrorSync:
      QUOR_LOG_E(kTag, "Failed to sync with the other side");
      break;
    case IntercomStatusErrorFraming:
      QUOR_LOG_E(kTag, "Corrupt frame received");
      break;
    case IntercomStatusErrorTimeout:
      QUOR_LOG_E(kTag, "Other side is not responding");
      break;
    default:
      quor_crash("Invalid IntercomStatus value");
  }
  unrecoverable_error(intercom);
}

void on_custom_event(uint32_t events, void* context) {
  auto* intercom = static_cast<Intercom*>(context);
  if ((events & IntercomCustomEventStatusChanged) != 0) handle_status(intercom);
  if ((events & IntercomCustomEventFrameSent) != 0) {
    quor_event_loop_timer_stop(intercom->tx_timer);
    quor_semaphore_release(intercom->tx_semaphore);
  }
  if ((events & IntercomCustomEventDataAvailable) != 0) {
    quor_event_loop_timer_start(intercom->tx_timer, IntercomLinkTxTimeoutMs);
    quor_hal_serial_dma_tx(intercom->serial, reinterpret_cast<const uint8_t*>(&intercom->tx_frame),
                           sizeof(intercom->tx_frame));
  }
}

// The frame did not leave within a second: the other side holds CTS or stopped reading.
void on_tx_timeout(void* context) {
  intercom_set_status(static_cast<Intercom*>(context), IntercomStatusErrorTimeout);
}

void on_status(const void* /*item*/, void* context) {
  quor_event_loop_set_custom_event(static_cast<Intercom*>(context)->event_loop,
                                   IntercomCustomEventStatusChanged);
}

Intercom* intercom_alloc() {
  auto* intercom = new Intercom();
  intercom->event_loop = quor_event_loop_alloc();
  intercom->tx_semaphore = quor_semaphore_alloc(1, 0);
  intercom->tx_timer = quor_event_loop_timer_alloc(intercom->event_loop, on_tx_timeout,
                                                   QuorEventLoopTimerTypeOnce, intercom);

  intercom->serial = quor_hal_serial_control_acquire(QuorHalSerialIdUsart0);
  quor_check(intercom->serial != nullptr);
  intercom->state = quor_state_alloc(sizeof(uint8_t));
  quor_event_loop_set_custom_event_callback(intercom->event_loop, on_custom_event, intercom);

  quor_hal_serial_init(intercom->serial, IntercomLinkBaudRate);
  quor_hal_serial_set_hw_flow_control(intercom->serial, QuorHalSerialHwFlowControlRtsCts);

  for (IntercomChannel& channel : intercom->channels) intercom_channel_init(&channel, intercom);
  intercom_set_status(intercom, IntercomStatusUnknown);
  // The subscription hears the current status at once: that first event starts the link.
  quor_state_subscribe(intercom->state, on_status, intercom);
  quor_record_create(INTERCOM_RECORD_NAME, intercom);
  return intercom;
}

}  // namespace

extern "C" {

int32_t intercom_srv(void* /*context*/) {
  Intercom* intercom = intercom_alloc();
  quor_event_loop_run(intercom->event_loop);
  quor_check(false);  // nobody stops the loop
  return 0;
}

QuorState* intercom_get_state(Intercom* intercom) {
  quor_check(intercom != nullptr);
  return intercom->state;
}

void intercom_set_status(Intercom* intercom, IntercomStatus status) {
  quor_check(intercom != nullptr);
  auto* value = static_cast<uint8_t*>(quor_state_acquire(intercom->state));
  *value = static_cast<uint8_t>(status);
  quor_state_release(intercom->state);
}

IntercomStatus intercom_get_status(Intercom* intercom) {
  quor_check(intercom != nullptr);
  uint8_t value = 0;
  quor_state_get(intercom->state, &value);
  return static_cast<IntercomStatus>(value);
}

size_t intercom_tx_internal(Intercom* intercom, uint8_t channel_id, const void* data, size_t size,
                            QuorWait timeout) {
  quor_check(intercom != nullptr);
  quor_check(channel_id <= IntercomChannelIdMax);
  if (quor_semaphore_acquire(intercom->tx_semaphore, timeout) != QuorStatusOk) return 0;
  // Holding the token, this thread owns tx_frame until the service has sent it.
  const size_t placed = intercom_build_frame(&intercom->tx_frame, channel_id, data, size);
  quor_event_loop_set_custom_event(intercom->event_loop, IntercomCustomEventDataAvailable);
  return placed;
}

}  // extern "C"
