// Bond storage and address privacy.
#include "worker/ble_security.h"

#include <string.h>

#include "nvm/nvm.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor_hal/quor_hal_random.h"

#define TAG "BleSecurity"

namespace {

// This value is passed as the resolution timeout both when enabling and when disabling address
// resolution.
constexpr uint16_t kResolutionTimeout = 900;

// An all-zero key counts as absent; both the local IRK check and the LTK pairing check rest on
// this.
bool any_byte(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return true;
  }
  return false;
}

// A missing record or one of the wrong size leaves sec as it was (zeroed when fresh from
// ble_security_alloc); only a failed read zeroes it here.
void load(BleSecurityData* sec) {
  auto* nvm = static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME));
  size_t length = 0;
  if (!nvm_exists(nvm, NvmKeyBlePairingData, &length)) {
    QUOR_LOG_W(TAG, "Security data missing");
  } else if (length != sizeof(BleSecurityData)) {
    QUOR_LOG_W(TAG, "Wrong entity size %d != %d", static_cast<int>(length), static_cast<int>(sizeof(BleSecurityData)));
  } else if (!nvm_read(nvm, NvmKeyBlePairingData, sec, sizeof(BleSecurityData))) {
    QUOR_LOG_W(TAG, "Failed to read security data");
    memset(sec, 0, sizeof(BleSecurityData));
  }
  // The record is closed on every path, including the warning paths.
  quor_record_close(NVM_RECORD_NAME);
}

// The random IRK goes only to the network processor and is not written into sec, so it is not
// persisted; `failure` is a format string that receives the status.
bool set_random_local_irk(const char* failure) {
  uint8_t irk[16];
  quor_hal_random_fill_buf(irk, sizeof irk);
  const int32_t status = rsi_ble_set_local_irk_value(irk);
  if (status != 0) QUOR_LOG_W(TAG, failure, static_cast<unsigned long>(status));
  return status == 0;
}

// With no stored local IRK, a random one is set and the resolving list is left alone; otherwise
// the stored IRK is restored before resolution is enabled.
void rpa_init(BleSecurityData* sec) {
  if (!any_byte(sec->irk.local_irk, sizeof sec->irk.local_irk)) {
    set_random_local_irk("Failed to set generated IRK: %08lX");
    return;
  }
  const int32_t status = rsi_ble_set_local_irk_value(sec->irk.local_irk);
  if (status != 0) {
    QUOR_LOG_W(TAG, "Failed to set IRK: %08lX", static_cast<unsigned long>(status));
    return;
  }
  if (ble_security_rpa_enable(sec)) {
    QUOR_LOG_I(TAG, "RPA init done");
  } else {
    QUOR_LOG_W(TAG, "RPA init failed");
  }
}

}  // namespace

BleSecurityData* ble_security_alloc() { return new BleSecurityData(); }

// Order matters: the stored keys are loaded first, then the IRK and resolving list are programmed
// from them. The result tells whether a non-zero LTK, a bond, was found.
bool ble_security_init(BleSecurityData* sec) {
  load(sec);
  rpa_init(sec);
  return ble_security_pairing_present(sec);
}

bool ble_security_pairing_present(const BleSecurityData* sec) {
  return any_byte(sec->ltk.localltk, sizeof sec->ltk.localltk);
}

// Copies only sizeof ltk bytes from the event; nothing reaches NVM until ble_security_save_data is
// called.
void ble_security_set_pairing_data(BleSecurityData* sec, const rsi_bt_event_encryption_enabled_t* event) {
  memcpy(&sec->ltk, event, sizeof sec->ltk);
}

void ble_security_set_rpa_data(BleSecurityData* sec, const rsi_bt_event_le_security_keys_t* event) {
  memcpy(&sec->irk, event, sizeof sec->irk);
}

const rsi_bt_event_encryption_enabled_t* ble_security_get_pairing_data(const BleSecurityData* sec) {
  return &sec->ltk;
}

const rsi_bt_event_le_security_keys_t* ble_security_get_rpa_data(const BleSecurityData* sec) { return &sec->irk; }

// Writes LTK and IRK together under one key; load accepts the entry only when its stored size
// matches exactly.
bool ble_security_save_data(BleSecurityData* sec) {
  auto* nvm = static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME));
  const bool saved = nvm_write(nvm, NvmKeyBlePairingData, sec, sizeof(BleSecurityData));
  quor_record_close(NVM_RECORD_NAME);
  return saved;
}

// The in-memory copy is zeroed even when the NVM delete fails, so ble_security_pairing_present
// turns false either way.
bool ble_security_delete_data(BleSecurityData* sec) {
  auto* nvm = static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME));
  const bool deleted = nvm_delete(nvm, NvmKeyBlePairingData);
  quor_record_close(NVM_RECORD_NAME);
  memset(sec, 0, sizeof(BleSecurityData));
  return deleted;
}

// Steps run in order and stop at the first non-zero status: read the list size (only logged), add
// the peer identity with both IRKs, enable address resolution, then set privacy mode 0 for that
// identity.
bool ble_security_rpa_enable(BleSecurityData* sec) {
  uint8_t size = 0;
  int32_t status = rsi_ble_get_resolving_list_size(&size);
  if (status != 0) {
    QUOR_LOG_W(TAG, "Failed to get resolving list size: 0x%08lx", static_cast<unsigned long>(status));
    return false;
  }
  QUOR_LOG_I(TAG, "Resolving list size: %d", size);
  status = rsi_ble_resolvlist(RSI_BLE_RESOLVING_LIST_ADD, sec->irk.Identity_addr_type, sec->irk.Identity_addr,
                              sec->irk.remote_irk, sec->irk.local_irk);
  if (status != 0) {
    QUOR_LOG_W(TAG, "rsi_ble_resolvlist status: 0x%08lx", static_cast<unsigned long>(status));
    return false;
  }
  status = rsi_ble_set_addr_resolution_enable(1, kResolutionTimeout);
  if (status != 0) {
    QUOR_LOG_W(TAG, "line %d -> status: 0x%lx", 263, static_cast<unsigned long>(status));
    return false;
  }
  status = rsi_ble_set_privacy_mode(sec->irk.Identity_addr_type, sec->irk.Identity_addr, 0);
  if (status != 0) {
    QUOR_LOG_W(TAG, "line %d -> status: 0x%lx", 271, static_cast<unsigned long>(status));
    return false;
  }
  return true;
}

// This reverses enable: it turns resolution off, then clears the list, passing zeroed address and
// keys.
bool ble_security_rpa_disable() {
  int32_t status = rsi_ble_set_addr_resolution_enable(0, kResolutionTimeout);
  if (status != 0) {
    QUOR_LOG_W(TAG, "line %d -> status: 0x%lx", 286, static_cast<unsigned long>(status));
    return false;
  }
  const uint8_t zero[16] = {};
  status = rsi_ble_resolvlist(RSI_BLE_RESOLVING_LIST_CLEAR, 0, zero, zero, zero);
  if (status != 0) {
    QUOR_LOG_W(TAG, "Unable to clear resolvlist %08lX", static_cast<unsigned long>(status));
    return false;
  }
  // A failure here is only logged; the function still returns true once the list is cleared.
  set_random_local_irk("Failed to set generated IRK: %08lX");
  QUOR_LOG_I(TAG, "RPA disabled");
  return true;
}
