// One characteristic's value as mirrored between the host, which owns it, and the phone.
//
// Each value crosses to the other side in one exchange: a Request entry with the value, then
// the other side's Response entry. `lock` is held from the moment a new value is stored until
// its exchange completes, possibly by another thread than the one that took it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "quor/core/quor_semaphore.h"
#include "service/ble_service_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  BleCharacteristicStateInit = 0,            // created, nothing exchanged
  BleCharacteristicStateIdle = 1,            // in step with the host
  BleCharacteristicStateModifiedLocal = 2,   // the phone wrote a value not yet sent to the host
  BleCharacteristicStateModifiedRemote = 3,  // the host sent a value not yet acknowledged
  BleCharacteristicStateWaitResponse = 4,    // sent to the host, acknowledgement awaited
} BleCharacteristicState;

typedef void (*BleDataUpdatedCallback)(size_t data_size, void* data, void* context);
typedef void (*BleDataTransmitDoneCallback)(void* context);

struct BleCharacteristicObject {
  QuorSemaphore* lock;
  BleCharacteristicState state;
  uint32_t sequence_num;  // completed exchanges
  uint8_t max_data_size;
  uint8_t data_size;
  uint8_t cccd_value;  // bit 0 notifications, bit 1 indications, as the phone wrote
  uint16_t cccd_handle;
  uint16_t handle;
  uint8_t* data;
  BleDataUpdatedCallback update_cb;
  void* update_ctx;
  BleDataTransmitDoneCallback tx_done_cb;
  void* tx_done_ctx;
  const BleCharacteristicDescriptor* descriptor;
  BleServiceObject* service;
};

BleCharacteristicObject* ble_characteristic_alloc(const BleCharacteristicDescriptor* descriptor,
                                                  BleServiceObject* service);
void ble_characteristic_free(BleCharacteristicObject* ch);

// A value written by the phone: stored (when the lock comes within 250 ms and it fits), and the
// state becomes ModifiedLocal in any case. False when nothing was stored.
bool ble_characteristic_set_data(BleCharacteristicObject* ch, const uint8_t* data, size_t size);
const uint8_t* ble_characteristic_get_data(const BleCharacteristicObject* ch);
size_t ble_characteristic_get_data_size(const BleCharacteristicObject* ch);
// The capacity a value may have: the created buffer's, or 255 while there is none.
size_t ble_characteristic_get_capacity(const BleCharacteristicObject* ch);
bool ble_characteristic_is_modified(const BleCharacteristicObject* ch);

// Writes this characteristic's entry into `out` (room for its header and value) and moves the
// exchange on; returns the entry's size. Only in states Init, ModifiedLocal and ModifiedRemote.
size_t ble_characteristic_encode(BleCharacteristicObject* ch, BleCharacteristicData* out);
// Applies an entry from the host whose value (`in->header.data_size` bytes at `in->data`) fits
// the characteristic (checked by the caller). False when the exchange's state refuses it.
bool ble_characteristic_decode(BleCharacteristicObject* ch, const BleCharacteristicData* in);
// Back to Init with sequence 0; a held lock is released.
void ble_characteristic_reset(BleCharacteristicObject* ch);
// Releases the lock if an exchange holds it (on deinitialisation).
void ble_characteristic_release(BleCharacteristicObject* ch);
void ble_characteristic_tx_done(BleCharacteristicObject* ch);

void ble_characteristic_set_handle(BleCharacteristicObject* ch, uint16_t handle);
uint16_t ble_characteristic_get_handle(const BleCharacteristicObject* ch);
void ble_characteristic_set_cccd_handle(BleCharacteristicObject* ch, uint16_t handle);
bool ble_characteristic_is_cccd_handle(const BleCharacteristicObject* ch, uint16_t handle);
void ble_characteristic_set_cccd_value(BleCharacteristicObject* ch, uint8_t value);
uint8_t ble_characteristic_get_cccd_value(const BleCharacteristicObject* ch);

// A null callback clears both callback and context.
void ble_characteristic_register_update_callback(BleCharacteristicObject* ch, BleDataUpdatedCallback callback,
                                                 void* context);
void ble_characteristic_register_tx_done_callback(BleCharacteristicObject* ch,
                                                  BleDataTransmitDoneCallback callback, void* context);

#ifdef __cplusplus
}
#endif
