// A GATT service: staging of host frames, processing on the BLE service's thread, value packs.
#include "service/ble_service.h"

#include <stdarg.h>
#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "toolbox/warning_limit.h"

#define TAG_BASE "BleServiceBase"
#define TAG_FRAME "BleSrvFrame"

namespace {

// Waits for the service mutex, the input frame lock and queue space. A timeout on any of them ends
// in a logged warning, not a block.
constexpr uint32_t kServiceLockTimeoutMs = 5000;
constexpr uint32_t kFrameLockTimeoutMs = 500;
constexpr uint32_t kEnqueueTimeoutMs = 100;

// Shared by both walk callbacks. `ok` turns false when a callback stops the walk early, which
// tells the caller that the walk itself passed but an entry did not.
struct ParseContext {
  BleServiceObject* service;
  const uint8_t* pack;
  bool ok;
};

// Only Request entries bring a value, so only they are held to the characteristic's capacity.
bool fits_capacity(const BleCharacteristicDataHeader* entry, size_t, void* context) {
  auto* parse = static_cast<ParseContext*>(context);
  const BleCharacteristicObject* ch = parse->service->chars[entry->index];
  if (entry->frame_type == BleIntercomFrameTypeRequest && entry->data_size > ble_characteristic_get_capacity(ch)) {
    parse->ok = false;
    return false;
  }
  return true;
}

// `value_offset` points at the entry's value. Stepping back one header size gives the entry start,
// laid out as BleCharacteristicData.
bool decode_entry(const BleCharacteristicDataHeader* entry, size_t value_offset, void* context) {
  auto* parse = static_cast<ParseContext*>(context);
  const auto* data = reinterpret_cast<const BleCharacteristicData*>(parse->pack + value_offset -
                                                                    BleCharacteristicDataHeaderSize);
  if (!ble_characteristic_decode(parse->service->chars[entry->index], data)) {
    parse->ok = false;
    return false;
  }
  return true;
}

bool included(const BleCharacteristicObject* ch, bool modified_only) {
  return !modified_only || ble_characteristic_is_modified(ch);
}

}  // namespace

// Characteristics are stored by their intercom index, not by table order. The check rejects any
// index out of range or used twice, so with char_count descriptors every slot ends up filled.
BleServiceObject* ble_service_alloc(const BleServiceDescriptor* descriptor, QuorMessageQueue* message_queue,
                                    IntercomChannel* intercom_ch) {
  quor_check(descriptor != nullptr && message_queue != nullptr);
  auto* service = new BleServiceObject();
  service->config = descriptor;
  service->message_queue = message_queue;
  service->intercom_ch = intercom_ch;
  service->error = quor_string_alloc();
  service->service_lock = quor_mutex_alloc(QuorMutexTypeNormal);
  service->input_frame = ble_service_frame_alloc();
  service->output_frame = ble_service_frame_alloc();
  // Value-initialised to null so the duplicate check can tell free slots from taken ones.
  service->chars = new BleCharacteristicObject*[descriptor->char_count]();
  for (uint8_t i = 0; i < descriptor->char_count; ++i) {
    const BleCharacteristicDescriptor* ch = &descriptor->char_descriptors[i];
    quor_check(ch->intercom_index < descriptor->char_count && service->chars[ch->intercom_index] == nullptr);
    service->chars[ch->intercom_index] = ble_characteristic_alloc(ch, service);
  }
  return service;
}

// Runs on the receive thread: it stages one frame and hands the service to the processing thread.
void ble_service_process_mailbox(BleServiceObject* service, const uint8_t* frame, size_t size) {
  // Receive thread: its warnings at most once a second each.
  static WarningLimit lock_limit;
  static WarningLimit enqueue_limit;
  uint32_t left_out = 0;
  // The input frame stays held until ble_service_process releases it. A second frame that arrives
  // first waits up to 500 ms, then is dropped unanswered.
  if (!ble_service_frame_take(service->input_frame, kFrameLockTimeoutMs)) {
    if (warning_limit_allow(&lock_limit, &left_out)) QUOR_LOG_W(TAG_FRAME, "Failed to lock frame");
    return;
  }
  // Checked on arrival: the size matches the header and is at most 1004 bytes.
  quor_check(ble_service_frame_append(service->input_frame, frame, size));
  // Marks the staged frame so ble_service_process executes it instead of a Run.
  service->input_frame->pending = true;
  // The queued message is the service pointer itself. If queueing fails, the frame stays staged
  // and held until a later process call picks it up.
  if (quor_message_queue_put(service->message_queue, &service, kEnqueueTimeoutMs) != QuorStatusOk &&
      warning_limit_allow(&enqueue_limit, &left_out)) {
    QUOR_LOG_W(TAG_BASE, "%s - unable to enqueue for processing", service->config->name);
  }
}

// Queued with no frame staged, so processing performs a Run.
void ble_service_enqueue_run(BleServiceObject* service) {
  if (quor_message_queue_put(service->message_queue, &service, kEnqueueTimeoutMs) != QuorStatusOk) {
    QUOR_LOG_W(TAG_BASE, "%s - unable to enqueue for processing", service->config->name);
  }
}

// Called on the processing thread for each queued service pointer. The service mutex keeps it
// apart from deinit and from ble_service_lock holders.
bool ble_service_process(BleServiceObject* service) {
  if (quor_mutex_acquire(service->service_lock, kServiceLockTimeoutMs) != QuorStatusOk) {
    QUOR_LOG_W(TAG_BASE, "%s - service lock failed", service->config->name);
    return false;
  }
  bool result = false;
  BleServiceFrame* input = service->input_frame;
  if (input->pending) {
    BleIntercomFrameHeader header;
    memcpy(&header, input->buf, sizeof header);
    // A frame with result 0 is never executed: it only records the error and clears `ready`.
    if (header.result == 0) {
      ble_service_set_error(service, "Error, frame_type: %d, cmd: %d", header.frame_type, header.command);
    } else {
      result = ble_service_target_execute(service, static_cast<BleIntercomFrameType>(header.frame_type),
                                          header.command, header.data_size, input->buf + sizeof header);
    }
    // Released whether or not execution succeeded, so the receive thread can stage the next frame.
    ble_service_frame_release(input);
  } else {
    result = ble_service_target_execute(service, BleIntercomFrameTypeRequest, BleServiceCommandRun, 0, nullptr);
  }
  if (quor_mutex_release(service->service_lock) != QuorStatusOk) {
    QUOR_LOG_W(TAG_BASE, "%s - service unlock failed", service->config->name);
  }
  return result;
}

void ble_service_deinit(BleServiceObject* service) {
  if (quor_mutex_acquire(service->service_lock, kServiceLockTimeoutMs) != QuorStatusOk) {
    QUOR_LOG_W(TAG_BASE, "%s - service lock failed", service->config->name);
    return;
  }
  // The service's own Deinit runs first. Then staged frames and characteristic locks are freed so
  // no exchange stays held.
  ble_service_target_execute(service, BleIntercomFrameTypeRequest, BleServiceCommandDeinit, 0, nullptr);
  if (service->input_frame->pending) ble_service_frame_release(service->input_frame);
  if (service->output_frame->pending) ble_service_frame_release(service->output_frame);
  for (uint8_t i = 0; i < service->config->char_count; ++i) ble_characteristic_release(service->chars[i]);
  service->ready = false;
  if (quor_mutex_release(service->service_lock) != QuorStatusOk) {
    QUOR_LOG_W(TAG_BASE, "%s - service unlock failed", service->config->name);
  }
}

bool ble_service_is_ready(const BleServiceObject* service) { return service->ready; }

const char* ble_service_get_error(const BleServiceObject* service) { return quor_string_get_cstr(service->error); }

bool ble_service_lock(BleServiceObject* service) {
  return quor_mutex_acquire(service->service_lock, kServiceLockTimeoutMs) == QuorStatusOk;
}

void ble_service_unlock(BleServiceObject* service) { quor_mutex_release(service->service_lock); }

void ble_service_set_error(BleServiceObject* service, const char* format, ...) {
  va_list args;
  va_start(args, format);
  quor_string_vprintf(service->error, format, args);
  va_end(args);
  // Any recorded error takes the service out of the ready set until it is set ready again.
  service->ready = false;
  // Mostly the host's doing (an Init it got wrong, a frame with result 0): once a second.
  static WarningLimit limit;
  uint32_t left_out = 0;
  if (warning_limit_allow(&limit, &left_out)) {
    QUOR_LOG_W(TAG_BASE, "%s - %s", service->config->name, quor_string_get_cstr(service->error));
  }
}

bool ble_service_send_data(BleServiceObject* service, BleServiceCommandEnum command, BleIntercomFrameType frame_type,
                           bool modified_only) {
  uint32_t count = 0;
  size_t size = BleServiceDataHeaderSize;
  // The first pass counts the entries and sizes the pack from each included value's current
  // length. No entries means nothing is sent and the result is false.
  for (uint8_t i = 0; i < service->config->char_count; ++i) {
    const BleCharacteristicObject* ch = service->chars[i];
    if (!included(ch, modified_only)) continue;
    ++count;
    size += BleCharacteristicDataHeaderSize + ble_characteristic_get_data_size(ch);
  }
  if (count == 0) return false;
  // Entries encoded as Responses carry no value, so the bytes counted for their values stay zero
  // at the end. NordicUart's Init answer is 4 + 3 × 9 + (1 + 2 + 4) = 38 bytes, of which the last
  // 7 are zero.
  auto* pack = new uint8_t[size]();
  memcpy(pack, &count, sizeof count);
  size_t offset = BleServiceDataHeaderSize;
  for (uint8_t i = 0; i < service->config->char_count; ++i) {
    BleCharacteristicObject* ch = service->chars[i];
    if (!included(ch, modified_only)) continue;
    // Encoding moves each characteristic's exchange on, so this pass must run only once the pack
    // is about to be sent.
    offset += ble_characteristic_encode(ch, reinterpret_cast<BleCharacteristicData*>(pack + offset));
  }
  const bool sent = ble_service_prepare_send_intercom_frame(service, command, frame_type, 1, pack, size);
  delete[] pack;
  return sent;
}

const char* ble_service_check_intercom_service_data(BleServiceObject* service, const uint8_t* pack, size_t size) {
  ParseContext parse{service, pack, true};
  // A walk that checks only: nothing is decoded, and a walk failure is reported by its own text
  // before any capacity problem.
  const BleServiceDataCheck check =
      ble_service_data_walk(pack, size, service->config->char_count, fits_capacity, &parse);
  if (check != BleServiceDataCheckOk) return ble_service_data_check_text(check);
  // Null means the pack may be applied.
  return parse.ok ? nullptr : "value above the characteristic's capacity";
}

bool ble_service_parse_intercom_service_data(BleServiceObject* service, const uint8_t* pack, size_t size) {
  // The whole pack is checked against the service before any entry is applied: a pack that
  // breaks the limits changes nothing.
  if (ble_service_check_intercom_service_data(service, pack, size) != nullptr) return false;
  ParseContext parse{service, pack, true};
  // A second walk over the same pack, now decoding. An entry refused by its exchange state stops
  // the walk, and entries before it stay applied.
  ble_service_data_walk(pack, size, service->config->char_count, decode_entry, &parse);
  return parse.ok;
}
