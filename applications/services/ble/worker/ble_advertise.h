// The advertising data: flags, appearance, manufacturer data, the advertised 16-bit service
// UUID and the local name, in one 31-byte buffer guarded by its own lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "quor/core/quor_mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  BleAdvertiseDataSizeMax = 31,
  BleAdvertiseNameOffset = 17,  // the name's characters
  BleAdvertiseNameSizeMax = 14,
  BleAdvertiseNameCutSize = 11,  // a longer name keeps this many characters, then "..."
  // No company of our own is registered with the Bluetooth SIG: 0xFFFF is the identifier the
  // SIG reserves for tests and internal use.
  BleAdvertiseCompanyId = 0xFFFF,
};

typedef struct {
  QuorMutex* lock;
  uint8_t actual_size;  // bytes of advertising data in use, 17 + the name's length
  uint8_t advertise_config[BleAdvertiseDataSizeMax];
} BleAdvertiseContext;

BleAdvertiseContext* ble_advertise_alloc(void);
void ble_advertise_free(BleAdvertiseContext* ctx);
// Names above 14 characters become their first 11 and "...".
void ble_advertise_set_name(BleAdvertiseContext* ctx, const char* name);
// Copies the data in use into `out` (31 bytes); returns its size.
size_t ble_advertise_copy_data(BleAdvertiseContext* ctx, uint8_t* out);
void ble_advertise_print_data(BleAdvertiseContext* ctx);

#ifdef __cplusplus
}
#endif
