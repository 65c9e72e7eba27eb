// The BLE worker: the part of the BLE service that talks to the network processor's BLE stack.
// One per system (`ble_worker_instance`), created by the host's system Init. Everything here
// is called on the BLE service's thread.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "service/ble_service_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  BleWorkerStateIdle = 0,
  BleWorkerStateAdvertising = 1,
  BleWorkerStateConnected = 2,
  BleWorkerStateError = 3,
} BleWorkerState;

// Called on the worker's thread when the host is to learn of a connection change;
// `remote_dev_address` is the 18-byte address text (all zero after a disconnection).
typedef void (*BleConnectionStateChanged)(void* ctx, bool connected, const uint8_t* remote_dev_address);

typedef struct BleWorker BleWorker;
extern BleWorker* ble_worker_instance;

// Both must be non-null. A second call replaces the worker.
void ble_worker_init(BleConnectionStateChanged connect_callback, void* ctx);
bool ble_worker_exists(void);
BleWorkerState ble_worker_get_state(void);
void ble_worker_start(void);
void ble_worker_stop(void);
bool ble_worker_register_service(BleServiceObject* service);
void ble_worker_send(uint16_t handle, uint16_t data_size, const uint8_t* data, uint16_t cccd_value);
void ble_worker_receive_confirm(uint16_t handle, uint8_t cccd_value);
bool ble_worker_forget_pairing(void);
bool ble_worker_pairing_exists(void);
void ble_worker_set_name(const char* new_name);
// Logs "H[handle] C[chunk] S[size]: payload" (line feeds and carriage returns as escapes).
void ble_worker_util_log_payload(uint16_t handle, int chunk_num, const uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif
