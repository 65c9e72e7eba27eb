// The BLE service ("BleSrv", record "ble"): the host runs the device's Bluetooth LE peripheral
// through channel Ble (lib/wire/include/wire/ble.h).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BLE_RECORD_NAME "ble"

typedef struct Ble Ble;

// The service entry: allocates the service, creates the record and runs its loop. Never
// returns.
int32_t ble_srv(void* context);

#ifdef __cplusplus
}
#endif
