// The service: start-up, the intercom's state, frames from the host, the event loop and the
// connection notifications.
#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "ble_internal.h"
#include "service/ble_service_config.h"
#include "worker/ble_worker.h"

namespace {

// Receive thread's wait for the mailbox; a system frame that still finds it held after 100 ms is
// dropped.
constexpr uint32_t kMailboxTimeoutMs = 100;
// If ble_lock is not had within this time, none of that call's events are handled.
constexpr uint32_t kBleLockTimeoutMs = 100;
constexpr uint32_t kRetryTimeoutMs = 100;
constexpr uint32_t kTxTimeoutMs = 1000;
constexpr uint32_t kMessageQueueLength = 5;

// Only the intercom source passes the check, and it always yields the single shared mailbox,
// filled by the receive thread or by a retry.
BleIntercomFrameGeneric* extract_frame(Ble* ble, BleCommandEngineExtractFrameSource source) {
  // There is no local command buffer on this device.
  quor_check(source == BleCommandEngineExtractFrameSourceIntercomBuffer);
  return &ble->mailbox;
}

// Source and frame type are written before the channel check, so the caller's frame is changed
// even when false comes back for a missing channel.
bool send_system_frame(Ble* ble, BleIntercomFrameGeneric* frame, BleIntercomFrameType frame_type) {
  frame->header.source = BleIntercomFrameSourceSystem;
  frame->header.frame_type = frame_type;
  if (ble->intercom_ch == nullptr) return false;
  const size_t size = BleIntercomFrameHeaderSize + frame->header.data_size;
  return intercom_tx(ble->intercom_ch, frame, size, kTxTimeoutMs) == size;
}

// Receive thread: a frame the host got wrong. Counted and logged at most once a second; one
// with a routable header (source and a request) gets its header back with result 0 from the
// service's thread.
void refuse_frame(Ble* ble, const uint8_t* data, size_t size, BleFrameCheck check) {
  ++ble->refused_frames;
  uint32_t left_out = 0;
  if (warning_limit_allow(&ble->refused_limit, &left_out)) {
    QUOR_LOG_W(BLE_TAG, "Refused a frame from the host: %s (%lu refused in all)", ble_frame_check_text(check),
               static_cast<unsigned long>(ble->refused_frames));
  }
  if (size < BleIntercomFrameHeaderSize) return;
  BleIntercomFrameHeader header;
  memcpy(&header, data, sizeof header);
  const bool routable =
      header.source == BleIntercomFrameSourceSystem || header.source == BleIntercomFrameSourceService;
  // Responses are never answered, so a refused answer starts no exchange of answers.
  if (!routable || header.frame_type == BleIntercomFrameTypeResponse) return;
  // The put does not block: with BleRefusedQueueLength (4) headers already waiting, this one is
  // dropped and no event is raised, so the receive thread never waits here.
  if (quor_message_queue_put(ble->refused, &header, 0) == QuorStatusOk) {
    quor_event_loop_set_custom_event(ble->event_loop, BleEventTypeFrameRefused);
  }
}

// Runs on the service's thread, under ble_lock. Each queued header goes back as a header-only
// Response with result 0, keeping the host's source, command and other fields; without a channel,
// headers are still taken off the queue and lost.
void answer_refused(Ble* ble) {
  BleIntercomFrameHeader header;
  while (quor_message_queue_get(ble->refused, &header, 0) == QuorStatusOk) {
    header.result = 0;
    header.frame_type = BleIntercomFrameTypeResponse;
    header.data_size = 0;
    if (ble->intercom_ch != nullptr) intercom_tx(ble->intercom_ch, &header, sizeof header, kTxTimeoutMs);
  }
}

// Runs once, when the channel is first opened; every service shares message_queue and the channel.
void allocate_services(Ble* ble) {
  for (size_t i = 0; i < BleServiceIndexCount; ++i) {
    ble->services[i] = ble_service_alloc(service_config[i], ble->message_queue, ble->intercom_ch);
  }
}

// Bits are handled in this fixed order under ble_lock. A retry whose mailbox is taken raises its
// bit again. For example, with InitOnStart and EnableOnStart together, Init takes the mailbox and
// raises FrameReceived; Enable waits 100 ms and raises itself again; it succeeds only after
// FrameReceived has run Init and freed the mailbox.
void on_custom_events(uint32_t events, void* context) {
  Ble* ble = static_cast<Ble*>(context);
  if (quor_mutex_acquire(ble->ble_lock, kBleLockTimeoutMs) != QuorStatusOk) {
    QUOR_LOG_W(BLE_TAG, "Unable to lock BLE");
    return;
  }
  // Guarded by intercom_ch, so a repeated Ok opens no second channel and allocates no second set
  // of services.
  if ((events & BleEventTypeIntercomInit) != 0 && ble->intercom_ch == nullptr) {
    // The link reports Ok once: errors are final until the device restarts.
    ble->intercom_ch = intercom_channel_open(
        ble->intercom, IntercomChannelIdBle,
        [](const uint8_t* data, size_t size, void* ctx) { ble_backend_intercom_rx_callback(data, size, ctx); }, ble);
    allocate_services(ble);
  }
  if ((events & BleEventTypeIntercomDeinit) != 0) {
    ble_invoke_retry_command_on_internal_event(ble, BleCommandDeinit, BleEventTypeIntercomDeinit, kRetryTimeoutMs);
  }
  if ((events & BleEventTypeDeviceNameChanged) != 0) {
    ble_invoke_retry_command_on_internal_event(ble, BleCommandSetDeviceName, BleEventTypeDeviceNameChanged,
                                               kRetryTimeoutMs);
  }
  if ((events & BleEventTypeInitOnStart) != 0) {
    ble_invoke_retry_command_on_internal_event(ble, BleCommandInit, BleEventTypeInitOnStart, kRetryTimeoutMs);
  }
  if ((events & BleEventTypeEnableOnStart) != 0) {
    ble_invoke_retry_command_on_internal_event(ble, BleCommandEnable, BleEventTypeEnableOnStart, kRetryTimeoutMs);
  }
  if ((events & BleEventTypeFrameReceived) != 0) {
    ble_command_engine_run(ble->engine, BleCommandEngineExtractFrameSourceIntercomBuffer);
    // Whoever filled the mailbox took it, and it is freed only after the engine is done with it,
    // which keeps one system frame in the mailbox at a time.
    quor_semaphore_release(ble->mailbox_lock);
  }
  if ((events & BleEventTypeApiCommand) != 0) {
    ble_command_engine_run(ble->engine, BleCommandEngineExtractFrameSourceCommandBuffer);
  }
  if ((events & BleEventTypeFrameRefused) != 0) answer_refused(ble);
  quor_mutex_release(ble->ble_lock);
}

// Runs, on this thread, each BleServiceObject pointer a service posted, then passes the outcome to
// the post-process callback if one is set.
void on_service_message(QuorEventLoopObject* object, void*context) {
  Ble* ble = static_cast<Ble*>(context);
  BleServiceObject* service = nullptr;
  if (quor_message_queue_get(reinterpret_cast<QuorMessageQueue*>(object), &service, 0) != QuorStatusOk) {
    QUOR_LOG_W(BLE_TAG, "Unable to get message from queue!");
    return;
  }
  const bool result = ble_service_process(service);
  if (ble->service_post_process_callback != nullptr) ble->service_post_process_callback(service, result, ble);
}

// Callbacks are registered before the intercom state subscription, which can raise IntercomInit.
// The record is created only after every member is set.
Ble* ble_alloc() {
  auto* ble = new Ble();
  ble->status = BleServiceStatusReset;
  ble->event_loop = quor_event_loop_alloc();
  // Binary and starting free: whoever fills the mailbox takes it, and on_custom_events frees it.
  ble->mailbox_lock = quor_semaphore_alloc(1, 1);
  ble->ble_lock = quor_mutex_alloc(QuorMutexTypeNormal);
  ble->message_queue = quor_message_queue_alloc(kMessageQueueLength, sizeof(BleServiceObject*));
  ble->refused = quor_message_queue_alloc(BleRefusedQueueLength, sizeof(BleIntercomFrameHeader));
  ble->engine = ble_command_engine_alloc(ble, ble_commands, BleCommandCount, extract_frame);
  quor_event_loop_set_custom_event_callback(ble->event_loop, on_custom_events, ble);
  quor_event_loop_subscribe_message_queue(ble->event_loop, ble->message_queue, QuorEventLoopEventIn,
                                          on_service_message, ble);
  ble->intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  quor_state_subscribe(intercom_get_state(ble->intercom), ble_intercom_state_callback, ble);
  ble->error = quor_string_alloc();
  // Sized once for its one text, so that a Deinit allocates nothing.
  quor_string_set_str(ble->error, "Intercom error");
  // The string ends up empty but keeps the room of the longer text.
  quor_string_set_str(ble->error, "");
  quor_record_create(BLE_RECORD_NAME, ble);
  return ble;
}

}  // namespace

// Ok raises IntercomInit, Unknown is ignored, and any other status raises IntercomDeinit.
void ble_intercom_state_callback(const void* item, void* context) {
  Ble* ble = static_cast<Ble*>(context);
  const uint8_t status = *static_cast<const uint8_t*>(item);
  if (status == IntercomStatusOk) {
    quor_event_loop_set_custom_event(ble->event_loop, BleEventTypeIntercomInit);
  } else if (status != IntercomStatusUnknown) {
    quor_event_loop_set_custom_event(ble->event_loop, BleEventTypeIntercomDeinit);
  }
}

// Runs on the receive thread. Frames failing ble_frame_check are refused. System frames are copied
// into the mailbox for the service's thread, while Service frames go straight to their service on
// this thread.
void ble_backend_intercom_rx_callback(const void* data, size_t data_size, void* context) {
  Ble* ble = static_cast<Ble*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const BleFrameCheck check = ble_frame_check(bytes, data_size);
  if (check != BleFrameCheckOk) {
    refuse_frame(ble, bytes, data_size, check);
    return;
  }
  BleIntercomFrameHeader header;
  memcpy(&header, bytes, sizeof header);
  if (header.source == BleIntercomFrameSourceSystem) {
    if (quor_semaphore_acquire(ble->mailbox_lock, kMailboxTimeoutMs) != QuorStatusOk) {
      static WarningLimit limit;
      uint32_t left_out = 0;
      if (warning_limit_allow(&limit, &left_out)) QUOR_LOG_W(BLE_TAG, "Packet lost!");
      return;
    }
    memcpy(&ble->mailbox, bytes, data_size);
    quor_event_loop_set_custom_event(ble->event_loop, BleEventTypeFrameReceived);
    return;
  }
  // Services exist from the channel's opening on, and frames come only through the channel.
  ble_service_process_mailbox(ble->services[header.service_index], bytes, data_size);
}

void ble_set_service_post_process_callback(Ble* ble, BleServicePostProcessCallback callback) {
  ble->service_post_process_callback = callback;
}

// Checks all services after each processed message, stopping at the first one that is missing or
// not ready. Once all are ready it sets Ready and removes itself, so later messages skip the
// check.
void ble_service_init_wait_callback(BleServiceObject*, bool, void* context) {
  Ble* ble = static_cast<Ble*>(context);
  for (BleServiceObject* service : ble->services) {
    if (service == nullptr || !ble_service_is_ready(service)) return;
  }
  ble->status = BleServiceStatusReady;
  ble_set_service_post_process_callback(ble, nullptr);
}

// Runs an internal command through the same mailbox as host frames. On timeout the event is raised
// again, so the loop retries. On success the mailbox stays taken until FrameReceived is handled,
// and the header's result keeps whatever value the last frame left.
void ble_invoke_retry_command_on_internal_event(Ble* ble, BleSystemCommand command, BleEventType retry_event,
                                                uint32_t retry_timeout) {
  if (quor_semaphore_acquire(ble->mailbox_lock, retry_timeout) != QuorStatusOk) {
    QUOR_LOG_W(BLE_917_TAG, "Invoke retry");
    quor_event_loop_set_custom_event(ble->event_loop, retry_event);
    return;
  }
  ble->mailbox.header.frame_type = BleIntercomFrameTypeRequest;
  ble->mailbox.header.command = static_cast<uint8_t>(command);
  ble->mailbox.header.source = BleIntercomFrameSourceSystem;
  ble->mailbox.header.data_size = 0;
  quor_event_loop_set_custom_event(ble->event_loop, BleEventTypeFrameReceived);
}

// Registered with the worker by Init. Takes ble_lock, then mailbox_lock, without a time limit,
// since it overwrites the mailbox. It then reports SetStatus to the host as a Request with result
// 1 and the new status and address.
void ble_connection_changed_callback(void* ctx, bool connected, const uint8_t* remote_dev_address) {
  Ble* ble = static_cast<Ble*>(ctx);
  quor_mutex_acquire(ble->ble_lock, QuorWaitForever);
  quor_semaphore_acquire(ble->mailbox_lock, QuorWaitForever);
  ble->status = connected ? static_cast<uint8_t>(BleServiceStatusConnected) : ble_status_when_unconnected();
  BleState state{};
  state.status = ble->status;
  memcpy(state.remote_address, remote_dev_address, sizeof state.remote_address);
  memcpy(ble->remote_device_address, remote_dev_address, sizeof ble->remote_device_address);
  ble->mailbox.header.result = 1;
  ble->mailbox.header.command = BleCommandSetStatus;
  ble->mailbox.header.data_size = sizeof state;
  memcpy(ble->mailbox.data, &state, sizeof state);
  ble_command_request_process(ble, &ble->mailbox);
  quor_semaphore_release(ble->mailbox_lock);
  quor_mutex_release(ble->ble_lock);
}

bool ble_command_request_process(Ble* ble, BleIntercomFrameGeneric* frame) {
  return send_system_frame(ble, frame, BleIntercomFrameTypeRequest);
}

bool ble_command_response_process(Ble* ble, BleIntercomFrameGeneric* frame) {
  return send_system_frame(ble, frame, BleIntercomFrameTypeResponse);
}

// Runs the loop for the device's life; a return from it trips the check.
extern "C" int32_t ble_srv(void* /*context*/) {
  Ble* ble = ble_alloc();
  quor_event_loop_run(ble->event_loop);
  quor_check(false);  // nobody stops the loop
  return 0;
}
