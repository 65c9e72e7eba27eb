// The system commands: the BLE stack as a whole, on the service's thread.
#include <string.h>

#include "quor/core/quor_log.h"
#include "ble_internal.h"
#include "worker/ble_worker.h"

namespace {

Ble* ble_of(void* context) { return static_cast<Ble*>(context); }

// Before the host's first Init there is no worker to act on: the command is answered with
// result 0 and changes nothing.
// Warnings about what the host got wrong, at most once a second (the service's thread only).
WarningLimit refused_limit;

// Returns true when it has handled the command: there is no worker yet, result is set to 0, and
// the caller only sends the answer. Returns false when a worker exists and the caller does the
// work.
bool refuse_without_worker(BleIntercomFrameGeneric* frame) {
  if (ble_worker_exists()) return false;
  uint32_t left_out = 0;
  if (warning_limit_allow(&refused_limit, &left_out)) {
    QUOR_LOG_W(BLE_917_TAG, "Command %u before Init refused", static_cast<unsigned>(frame->header.command));
  }
  frame->header.result = 0;
  return true;
}

}  // namespace

uint8_t ble_status_when_unconnected() {
  return ble_worker_pairing_exists() ? BleServiceStatusConnectable : BleServiceStatusAdvertising;
}

// Starts the worker, reporting connections to ble_connection_changed_callback, and installs the
// wait that sets Ready once every service is ready. The Response echoes the host's header result
// unchanged.
bool ble_system_command_init(BleIntercomFrameGeneric* frame, void* context) {
  Ble* ble = ble_of(context);
  ble_worker_init(ble_connection_changed_callback, ble);
  ble_set_service_post_process_callback(ble, ble_service_init_wait_callback);
  return ble_command_response_process(ble, frame);
}

// Sends no answer. The worker is stopped every time, but services are deinited and the error text
// set only on the first call; the text fits the room sized in ble_alloc.
bool ble_system_command_deinit(BleIntercomFrameGeneric*, void* context) {
  Ble* ble = ble_of(context);
  ble_worker_stop();
  if (ble->status == BleServiceStatusError) return true;
  quor_string_set_str(ble->error, "Intercom error");
  ble->status = BleServiceStatusError;
  for (BleServiceObject* service : ble->services) {
    if (service != nullptr) ble_service_deinit(service);
  }
  return true;
}

bool ble_system_command_enable(BleIntercomFrameGeneric* frame, void* context) {
  Ble* ble = ble_of(context);
  if (!refuse_without_worker(frame)) {
    ble_worker_start();
    ble->status = ble_status_when_unconnected();
    frame->header.result = 1;
  }
  // Sent even when refused, in which case it carries the status as it was.
  frame->header.data_size = 1;
  frame->data[0] = ble->status;
  return ble_command_response_process(ble, frame);
}

bool ble_system_command_disable(BleIntercomFrameGeneric* frame, void* context) {
  Ble* ble = ble_of(context);
  ble_worker_stop();
  // In the Error state nothing is answered.
  if (ble->status == BleServiceStatusError) return true;
  ble->status = BleServiceStatusReady;
  frame->header.result = 1;
  frame->header.data_size = 0;
  return ble_command_response_process(ble, frame);
}

bool ble_system_command_get_status(BleIntercomFrameGeneric* frame, void* context) {
  Ble* ble = ble_of(context);
  BleState state{};
  state.status = ble->status;
  // The address from the last connection change, or all zeros before any.
  memcpy(state.remote_address, ble->remote_device_address, sizeof state.remote_address);
  frame->header.result = 1;
  frame->header.data_size = sizeof state;
  memcpy(frame->data, &state, sizeof state);
  return ble_command_response_process(ble, frame);
}

bool ble_system_command_forget_pairing(BleIntercomFrameGeneric* frame, void* context) {
  Ble* ble = ble_of(context);
  // Result is 1 only when the worker reports the bond removed.
  if (!refuse_without_worker(frame)) frame->header.result = ble_worker_forget_pairing() ? 1 : 0;
  return ble_command_response_process(ble, frame);
}

bool ble_system_command_set_device_name(BleIntercomFrameGeneric* frame, void* context) {
  Ble* ble = ble_of(context);
  if (!refuse_without_worker(frame)) {
    // The name must end inside the data: a host that left out the NUL gets result 0.
    const size_t size = frame->header.data_size;
    // For example, data_size 4 holding "ab" and no zero is refused. "ab" followed by a zero within
    // the 4 bytes is accepted, and any bytes after the zero are ignored.
    if (size == 0 || memchr(frame->data, '\0', size) == nullptr) {
      uint32_t left_out = 0;
      if (warning_limit_allow(&refused_limit, &left_out)) {
        QUOR_LOG_W(BLE_917_TAG, "Device name without its terminating zero refused");
      }
      frame->header.result = 0;
    } else {
      ble_worker_set_name(reinterpret_cast<const char*>(frame->data));
      frame->header.result = 1;
    }
  }
  return ble_command_response_process(ble, frame);
}
