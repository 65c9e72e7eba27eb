// The per-characteristic exchange with the host: states, sequence numbers and the value buffer.
#include "service/ble_characteristic.h"

#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "toolbox/warning_limit.h"

#define TAG "BleChar"

namespace {

// How long a stored value waits for the lock before it is given up with a warning.
constexpr uint32_t kLockTimeoutMs = 250;

// The lock is created with a count of at most 1. Releasing only at count 0 keeps it there, so
// reset and acknowledgement paths can call this whether or not an exchange took the lock.
void release_lock(BleCharacteristicObject* ch) {
  // A characteristic whose exchange never took the lock (acknowledging one the host left out
  // of its Init) finds it free already.
  if (quor_semaphore_get_count(ch->lock) == 0) quor_semaphore_release(ch->lock);
}

// Stores a value from either side; the lock stays held when it was taken.
bool set_data_common(BleCharacteristicObject* ch, const uint8_t* data, size_t size) {
  // Pointers must be non-null and sizes non-zero; an empty value stops on the check rather than
  // being stored.
  quor_check(ch != nullptr && data != nullptr && size > 0);
  if (quor_semaphore_acquire(ch->lock, kLockTimeoutMs) != QuorStatusOk) {
    QUOR_LOG_W(TAG, "%s - Unable to set, char is locked!", ch->descriptor->name);
    return false;
  }
  if (ch->data == nullptr) {
    // Only characteristics without an initial buffer get here: the first value sizes it.
    ch->data = new uint8_t[size]();
    // Capacity is 255 while there is no buffer, and callers check it first, so the size fits the
    // 8-bit field.
    ch->max_data_size = static_cast<uint8_t>(size);
  }
  if (size > ch->max_data_size) {
    // Callers check capacities first; a value that still does not fit is dropped, not copied.
    QUOR_LOG_W(TAG, "%s - value of %u bytes above the capacity %u", ch->descriptor->name,
               static_cast<unsigned>(size), static_cast<unsigned>(ch->max_data_size));
    // Nothing will exchange this value, so the lock taken above is given back at once.
    quor_semaphore_release(ch->lock);
    return false;
  }
  // On success the lock stays held. It is released when the exchange ends: in encode for a host
  // value, or in decode on the host's Response for a phone value.
  memcpy(ch->data, data, size);
  ch->data_size = static_cast<uint8_t>(size);
  return true;
}

}  // namespace

BleCharacteristicObject* ble_characteristic_alloc(const BleCharacteristicDescriptor* descriptor,
                                                  BleServiceObject* service) {
  quor_check(descriptor != nullptr);
  auto* ch = new BleCharacteristicObject();
  // A count of at most 1 that starts free: one value at a time per characteristic.
  ch->lock = quor_semaphore_alloc(1, 1);
  ch->state = BleCharacteristicStateInit;
  ch->descriptor = descriptor;
  ch->service = service;
  // A preset buffer starts as that many zero bytes and counts as the current value, so Init packs
  // include those bytes in their size.
  if (descriptor->initial_data_size != 0) {
    ch->data = new uint8_t[descriptor->initial_data_size]();
    ch->max_data_size = descriptor->initial_data_size;
    ch->data_size = descriptor->initial_data_size;
  }
  return ch;
}

void ble_characteristic_free(BleCharacteristicObject* ch) {
  quor_check(ch != nullptr);
  quor_semaphore_free(ch->lock);
  delete[] ch->data;
  delete ch;
}

bool ble_characteristic_set_data(BleCharacteristicObject* ch, const uint8_t* data, size_t size) {
  const bool stored = set_data_common(ch, data, size);
  // Set even when nothing was stored. The characteristic is then treated as modified, so the next
  // modified-only pack includes it.
  ch->state = BleCharacteristicStateModifiedLocal;
  return stored;
}

const uint8_t* ble_characteristic_get_data(const BleCharacteristicObject* ch) { return ch->data; }

size_t ble_characteristic_get_data_size(const BleCharacteristicObject* ch) { return ch->data_size; }

size_t ble_characteristic_get_capacity(const BleCharacteristicObject* ch) {
  // Once a buffer exists, its size bounds every later value; until then any value up to the
  // 255-byte maximum fits.
  return ch->data != nullptr ? size_t{ch->max_data_size} : size_t{BleCharacteristicValueSizeMax};
}

bool ble_characteristic_is_modified(const BleCharacteristicObject* ch) {
  return ch->state == BleCharacteristicStateModifiedLocal || ch->state == BleCharacteristicStateModifiedRemote;
}

// Called once per included characteristic while ble_service_send_data builds a pack. The out-going
// entry carries the sequence as it was before this step.
size_t ble_characteristic_encode(BleCharacteristicObject* ch, BleCharacteristicData* out) {
  BleCharacteristicDataHeader header{};
  header.index = ch->descriptor->intercom_index;
  header.seq_num = ch->sequence_num;
  switch (ch->state) {
    // A phone value goes to the host as a Request carrying the bytes. The lock stays held until
    // decode sees the host's Response.
    case BleCharacteristicStateModifiedLocal:
      header.frame_type = BleIntercomFrameTypeRequest;
      header.data_size = ch->data_size;
      memcpy(&out->header, &header, sizeof header);
      if (ch->data_size > 0) memcpy(out->data, ch->data, ch->data_size);
      ch->state = BleCharacteristicStateWaitResponse;
      return BleCharacteristicDataHeaderSize + ch->data_size;
    // Host values and Init entries are answered with a bare header. The sequence counts one
    // completed exchange: after an Init, 0 goes out and the characteristic moves to 1.
    case BleCharacteristicStateModifiedRemote:
    case BleCharacteristicStateInit:
      header.frame_type = BleIntercomFrameTypeResponse;
      memcpy(&out->header, &header, sizeof header);
      ch->state = BleCharacteristicStateIdle;
      ++ch->sequence_num;
      release_lock(ch);
      return BleCharacteristicDataHeaderSize;
    // Callers encode only characteristics in the three states above.
    default:
      quor_crash("Wrong encode state");
  }
}

bool ble_characteristic_decode(BleCharacteristicObject* ch, const BleCharacteristicData* in) {
  BleCharacteristicDataHeader header;
  memcpy(&header, &in->header, sizeof header);
  const bool request = header.frame_type == BleIntercomFrameTypeRequest;
  // Host Requests are taken only when no exchange is open (Init or Idle). Responses are taken only
  // for a value sent and still awaited.
  const bool accepted = request ? ch->state == BleCharacteristicStateInit || ch->state == BleCharacteristicStateIdle
                                : header.frame_type == BleIntercomFrameTypeResponse &&
                                      ch->state == BleCharacteristicStateWaitResponse;
  // What the host sends decides how often these come: at most once a second each.
  static WarningLimit decode_limit;
  static WarningLimit sequence_limit;
  uint32_t left_out = 0;
  if (!accepted) {
    if (warning_limit_allow(&decode_limit, &left_out)) {
      QUOR_LOG_W(TAG, "%s - DECODE_ERROR!", ch->descriptor->name);
      if (left_out > 0) QUOR_LOG_W(TAG, "%lu decode errors left out", static_cast<unsigned long>(left_out));
    }
    return false;
  }
  // The host acknowledged a phone value: the exchange completes, the sequence moves on, and the
  // transmit callback fires before the lock frees.
  if (!request) {
    ch->state = BleCharacteristicStateIdle;
    ++ch->sequence_num;
    if (ch->tx_done_cb != nullptr) ch->tx_done_cb(ch->tx_done_ctx);
    release_lock(ch);
    return true;
  }
  // A mismatch is only warned about; the value is applied anyway. For example, after Init the
  // expected sequence is 1, and a host entry carrying 7 logs "7 != 1" and is still stored.
  if (header.seq_num != ch->sequence_num && warning_limit_allow(&sequence_limit, &left_out)) {
    QUOR_LOG_W(TAG, "%s - sequence mismatch %ld != %ld", ch->descriptor->name, static_cast<long>(header.seq_num),
               static_cast<long>(ch->sequence_num));
    if (left_out > 0) QUOR_LOG_W(TAG, "%lu sequence mismatches left out", static_cast<unsigned long>(left_out));
  }
  // A lock timeout or an oversized value leaves state and sequence as they were and refuses the
  // entry.
  if (!set_data_common(ch, in->data, header.data_size)) return false;
  ch->state = BleCharacteristicStateModifiedRemote;
  // The callback receives the stored size and the characteristic's own buffer, not the caller's
  // bytes.
  if (ch->update_cb != nullptr) ch->update_cb(ch->data_size, ch->data, ch->update_ctx);
  return true;
}

// The lock is released whatever the state, and the characteristic answers the next host Init from
// sequence 0.
void ble_characteristic_reset(BleCharacteristicObject* ch) {
  ch->state = BleCharacteristicStateInit;
  ch->sequence_num = 0;
  release_lock(ch);
}

void ble_characteristic_release(BleCharacteristicObject* ch) {
  // The lock is released only in these two states; the state itself is left unchanged.
  if (ch->state == BleCharacteristicStateModifiedRemote || ch->state == BleCharacteristicStateWaitResponse) {
    release_lock(ch);
  }
}

// Calls the callback only; the state, sequence and lock are untouched.
void ble_characteristic_tx_done(BleCharacteristicObject* ch) {
  if (ch->tx_done_cb != nullptr) ch->tx_done_cb(ch->tx_done_ctx);
}

void ble_characteristic_set_handle(BleCharacteristicObject* ch, uint16_t handle) {
  // A handle can be set only once, and 0 stands for unset.
  quor_check(ch->handle == 0);
  ch->handle = handle;
}

uint16_t ble_characteristic_get_handle(const BleCharacteristicObject* ch) { return ch->handle; }

void ble_characteristic_set_cccd_handle(BleCharacteristicObject* ch, uint16_t handle) {
  quor_check(ch->cccd_handle == 0);
  ch->cccd_handle = handle;
}

bool ble_characteristic_is_cccd_handle(const BleCharacteristicObject* ch, uint16_t handle) {
  // A characteristic without a CCCD stores 0, so handle 0 never matches.
  return ch->cccd_handle != 0 && ch->cccd_handle == handle;
}

void ble_characteristic_set_cccd_value(BleCharacteristicObject* ch, uint8_t value) { ch->cccd_value = value; }

uint8_t ble_characteristic_get_cccd_value(const BleCharacteristicObject* ch) { return ch->cccd_value; }

void ble_characteristic_register_update_callback(BleCharacteristicObject* ch, BleDataUpdatedCallback callback,
                                                 void* context) {
  ch->update_cb = callback;
  ch->update_ctx = callback != nullptr ? context : nullptr;
}

void ble_characteristic_register_tx_done_callback(BleCharacteristicObject* ch,
                                                  BleDataTransmitDoneCallback callback, void* context) {
  ch->tx_done_cb = callback;
  ch->tx_done_ctx = callback != nullptr ? context : nullptr;
}
