// The one bond: the keys of the phone this device paired with, kept in NVM key 0x10001 as the
// network processor's two key records, and the address privacy they drive.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "nwp/rsi_ble.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NvmKeyRangeUser1Min 0x10000u
#define NvmKeyBlePairingData (NvmKeyRangeUser1Min + 1)

// Laid out as stored: both records have 2-byte alignment and even sizes, so no padding.
typedef struct {
  rsi_bt_event_le_security_keys_t irk;   // 80 bytes
  rsi_bt_event_encryption_enabled_t ltk;  // 36 bytes
} BleSecurityData;

#ifdef __cplusplus
static_assert(sizeof(BleSecurityData) == 116, "BleSecurityData size");
static_assert(__builtin_offsetof(BleSecurityData, ltk) == 80, "BleSecurityData.ltk");
#endif

BleSecurityData* ble_security_alloc(void);
// Loads the bond and sets up privacy; true when a bond is present.
bool ble_security_init(BleSecurityData* sec);
bool ble_security_pairing_present(const BleSecurityData* sec);
void ble_security_set_pairing_data(BleSecurityData* sec, const rsi_bt_event_encryption_enabled_t* event);
void ble_security_set_rpa_data(BleSecurityData* sec, const rsi_bt_event_le_security_keys_t* event);
const rsi_bt_event_encryption_enabled_t* ble_security_get_pairing_data(const BleSecurityData* sec);
const rsi_bt_event_le_security_keys_t* ble_security_get_rpa_data(const BleSecurityData* sec);
bool ble_security_save_data(BleSecurityData* sec);
bool ble_security_delete_data(BleSecurityData* sec);
bool ble_security_rpa_enable(BleSecurityData* sec);
bool ble_security_rpa_disable(void);

#ifdef __cplusplus
}
#endif
