// The driver thread and the mailbox to the network processor.
//
// Requests are serialised by a mutex: the caller sends its command, then sleeps on a semaphore
// until the driver thread has matched the response by its sequence number. Everything else
// the network processor sends (events, received frames) is handled on the driver thread as it
// arrives, which is where the registered callbacks and the data-frame hook run.
#include "nwp_driver.h"

#include <string.h>

#include "cmsis/cortex_m4.h"
#include "rtos/freertos.h"
#include "sim/nwp_io.h"

namespace nwp_driver {
namespace {

constexpr UBaseType_t kThreadPriority = 17;  // above the services, below serial control
constexpr uint32_t kStackWords = 768;
constexpr uint32_t kIrqPriorityLevel = 10;  // may call the kernel's FromISR functions
constexpr UBaseType_t kNotifyIndex = 0;
constexpr size_t kMaxScanResults = 64;
// The descriptor plus the largest frame; never less than the 60 bytes a short frame is read as.
constexpr size_t kFrameBufferSize = SL_SI91X_FRAME_DESCRIPTOR_SIZE + SIM_NWP_MAX_FRAME;

StaticTask_t thread_control;
StackType_t thread_stack[kStackWords];
TaskHandle_t thread;
StaticSemaphore_t request_lock_buffer;
SemaphoreHandle_t request_lock;
StaticSemaphore_t response_ready_buffer;
SemaphoreHandle_t response_ready;
StaticSemaphore_t scan_lock_buffer;
SemaphoreHandle_t scan_lock;

// The request waiting for its response; touched in critical sections only.
struct Pending {
  bool active;
  uint32_t sequence;
  uint16_t command;
  void* out;
  size_t out_capacity;
  size_t out_length;
  sl_status_t status;
};
Pending pending;
uint32_t next_sequence = 1;

uint8_t message_data[SIM_NWP_MAX_DATA];
alignas(4) uint8_t frame_buffer[kFrameBufferSize];

sl_wifi_extended_scan_result_t scan_results[kMaxScanResults];
uint16_t scan_result_count;

void handle_response(const SimNwpMessage& message, size_t length) {
  taskENTER_CRITICAL();
  if (pending.active && pending.sequence == message.sequence) {
    const size_t n = length < pending.out_capacity ? length : pending.out_capacity;
    if (n > 0) memcpy(pending.out, message_data, n);
    pending.out_length = n;
    pending.status = message.status;
    pending.active = false;
    taskEXIT_CRITICAL();
    xSemaphoreGive(response_ready);
    return;
  }
  // The answer to a request that timed out: its caller is gone.
  taskEXIT_CRITICAL();
}

void store_scan_results(const uint8_t* data, size_t length) {
  uint32_t count = 0;
  if (length >= sizeof count) memcpy(&count, data, sizeof count);
  const size_t fit = (length - (length >= sizeof count ? sizeof count : length)) / sizeof(SimNwpScanEntry);
  if (count > fit) count = static_cast<uint32_t>(fit);
  if (count > kMaxScanResults) count = kMaxScanResults;
  xSemaphoreTake(scan_lock, portMAX_DELAY);
  for (uint32_t i = 0; i < count; ++i) {
    SimNwpScanEntry entry;
    memcpy(&entry, data + sizeof count + i * sizeof entry, sizeof entry);
    sl_wifi_extended_scan_result_t& result = scan_results[i];
    memset(&result, 0, sizeof result);
    result.rf_channel = entry.channel;
    result.security_mode = entry.security;
    result.rssi = entry.rssi;
    result.network_type = 1;
    memcpy(result.ssid, entry.ssid, sizeof result.ssid);
    memcpy(result.bssid, entry.bssid, sizeof result.bssid);
  }
  scan_result_count = static_cast<uint16_t>(count);
  xSemaphoreGive(scan_lock);
}

void handle_frame(size_t length) {
  // Short frames keep the buffer's bytes behind them: the reader may look at 60.
  const uint16_t frame_length = static_cast<uint16_t>(length);
  memset(frame_buffer, 0, SL_SI91X_FRAME_DESCRIPTOR_SIZE);
  memcpy(frame_buffer, &frame_length, sizeof frame_length);
  sl_si91x_host_process_data_frame(SL_WIFI_CLIENT_INTERFACE,
                                   reinterpret_cast<sl_wifi_buffer_t*>(frame_buffer));
}

void serve_messages() {
  SimNwpMessage message;
  while (sim_nwp_receive_peek(&message)) {
    if (message.kind == SIM_NWP_MSG_FRAME) {
      const size_t n = sim_nwp_receive(frame_buffer + SL_SI91X_FRAME_DESCRIPTOR_SIZE, SIM_NWP_MAX_FRAME);
      handle_frame(n);
      continue;
    }
    const size_t n = sim_nwp_receive(message_data, sizeof message_data);
    if (message.kind == SIM_NWP_MSG_RESPONSE) {
      handle_response(message, n);
    } else if (message.kind == SIM_NWP_MSG_EVENT) {
      if (message.code == SIM_NWP_EVENT_SCAN_DONE && message.status == 0) store_scan_results(message_data, n);
      dispatch_event(message.code, message.status, message_data, n);
    }
  }
}

void driver_thread(void*) {
  for (;;) {
    ulTaskNotifyTakeIndexed(kNotifyIndex, pdTRUE, portMAX_DELAY);
    serve_messages();
  }
}

void nwp_interrupt() {
  BaseType_t woken = pdFALSE;
  xTaskNotifyIndexedFromISR(thread, kNotifyIndex, 0, eIncrement, &woken);
  portYIELD_FROM_ISR(woken);
}

}  // namespace

bool started() { return thread != nullptr; }

bool start() {
  if (started()) return false;
  request_lock = xSemaphoreCreateMutexStatic(&request_lock_buffer);
  response_ready = xSemaphoreCreateBinaryStatic(&response_ready_buffer);
  scan_lock = xSemaphoreCreateMutexStatic(&scan_lock_buffer);
  thread = xTaskCreateStatic(driver_thread, "NwpDriver", kStackWords, nullptr, kThreadPriority,
                             thread_stack, &thread_control);
  NVIC_SetVector(SIM_NWP_IRQ, nwp_interrupt);
  NVIC_SetPriority(SIM_NWP_IRQ, kIrqPriorityLevel);
  NVIC_EnableIRQ(SIM_NWP_IRQ);
  return true;
}

sl_status_t request(uint16_t command, const void* data, size_t length, void* out, size_t out_capacity,
                    size_t* out_length, uint32_t timeout_ms) {
  if (!started()) return SL_STATUS_NOT_INITIALIZED;
  if (length > SIM_NWP_MAX_DATA) return SL_STATUS_INVALID_PARAMETER;
  xSemaphoreTake(request_lock, portMAX_DELAY);
  // A response that came just after an earlier caller gave up may have left the semaphore given.
  xSemaphoreTake(response_ready, 0);
  taskENTER_CRITICAL();
  pending = Pending{true, next_sequence++, command, out, out_capacity, 0, SL_STATUS_FAIL};
  const uint32_t sequence = pending.sequence;
  taskEXIT_CRITICAL();
  sim_nwp_request(sequence, command, data, length);

  sl_status_t status;
  size_t received = 0;
  if (xSemaphoreTake(response_ready, pdMS_TO_TICKS(timeout_ms)) == pdTRUE) {
    taskENTER_CRITICAL();
    status = pending.status;
    received = pending.out_length;
    taskEXIT_CRITICAL();
  } else {
    taskENTER_CRITICAL();
    const bool answered = !pending.active;
    pending.active = false;
    status = answered ? pending.status : SL_STATUS_TIMEOUT;
    received = answered ? pending.out_length : 0;
    taskEXIT_CRITICAL();
  }
  xSemaphoreGive(request_lock);
  if (out_length != nullptr) *out_length = received;
  return status;
}

uint16_t copy_scan_results(sl_wifi_extended_scan_result_t* results, uint16_t capacity) {
  if (!started()) return 0;
  xSemaphoreTake(scan_lock, portMAX_DELAY);
  const uint16_t n = scan_result_count < capacity ? scan_result_count : capacity;
  memcpy(results, scan_results, n * sizeof *results);
  xSemaphoreGive(scan_lock);
  return n;
}

void flush_scan_results() {
  if (!started()) return;
  xSemaphoreTake(scan_lock, portMAX_DELAY);
  scan_result_count = 0;
  memset(scan_results, 0, sizeof scan_results);
  xSemaphoreGive(scan_lock);
}

}  // namespace nwp_driver
