/*
 * Builds and guards the advertising payload. ble_advertise_alloc copies a fixed 17-byte prefix
 * whose last structure is an empty local name. ble_advertise_set_name rewrites only the bytes from
 * offset 17 and that structure's length byte. Readers take a snapshot through
 * ble_advertise_copy_data under the same mutex, so a copy never sees a name change half done.
 * ble_advertise_print_data decodes such a snapshot for the log.
 */
#include "worker/ble_advertise.h"

#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"

#define TAG "BleAdvertise"

namespace {

// Flags 0x06 (LE General Discoverable, no BR/EDR); appearance 0x0880; manufacturer data with
// only the company identifier; incomplete 16-bit UUID list with 0x308A; an empty local name.
constexpr uint8_t advertise_config_template[BleAdvertiseNameOffset] = {
    0x02, 0x01, 0x06,                                                                     //
    0x03, 0x19, 0x80, 0x08,                                                               //
    0x03, 0xFF, BleAdvertiseCompanyId & 0xFF, (BleAdvertiseCompanyId >> 8) & 0xFF,        //
    0x03, 0x02, 0x8A, 0x30,                                                               //
    0x01, 0x09,
};
// This is the name structure's length byte; byte 16 holds its type 0x09, and the characters start
// at 17.
constexpr size_t kNameLengthOffset = 15;

}  // namespace

BleAdvertiseContext* ble_advertise_alloc() {
  auto* ctx = new BleAdvertiseContext();
  ctx->lock = quor_mutex_alloc(QuorMutexTypeNormal);
  memcpy(ctx->advertise_config, advertise_config_template, sizeof advertise_config_template);
  ctx->actual_size = BleAdvertiseNameOffset;
  return ctx;
}

void ble_advertise_free(BleAdvertiseContext* ctx) {
  quor_mutex_free(ctx->lock);
  delete ctx;
}

// Example: the 16-character name "Sensor-Station-1" becomes "Sensor-Stat..." (14 characters),
// giving length byte 15 and actual_size 31, exactly the buffer's size.
void ble_advertise_set_name(BleAdvertiseContext* ctx, const char* name) {
  quor_check(ctx != nullptr && name != nullptr);
  char shown[BleAdvertiseNameSizeMax + 1] = {};
  // Reading at most 15 bytes tells a too-long name from one of exactly 14 without scanning the
  // rest of it.
  const size_t length = strnlen(name, BleAdvertiseNameSizeMax + 1);
  if (length > BleAdvertiseNameSizeMax) {
    memcpy(shown, name, BleAdvertiseNameCutSize);
    memcpy(shown + BleAdvertiseNameCutSize, "...", 3);
  } else {
    memcpy(shown, name, length);
  }
  const size_t n = strlen(shown);
  quor_mutex_acquire(ctx->lock, QuorWaitForever);
  // Clearing the old tail first leaves no characters of a longer previous name.
  memset(ctx->advertise_config + BleAdvertiseNameOffset, 0, BleAdvertiseDataSizeMax - BleAdvertiseNameOffset);
  memcpy(ctx->advertise_config + BleAdvertiseNameOffset, shown, n);
  // The AD length counts the type byte plus the characters, hence n + 1.
  ctx->advertise_config[kNameLengthOffset] = static_cast<uint8_t>(n + 1);
  ctx->actual_size = static_cast<uint8_t>(BleAdvertiseNameOffset + n);
  quor_mutex_release(ctx->lock);
  QUOR_LOG_I(TAG, "New device name: %s, size: %d", shown, static_cast<int>(n));
}

size_t ble_advertise_copy_data(BleAdvertiseContext* ctx, uint8_t* out) {
  quor_mutex_acquire(ctx->lock, QuorWaitForever);
  const size_t size = ctx->actual_size;
  memcpy(out, ctx->advertise_config, size);
  quor_mutex_release(ctx->lock);
  return size;
}

void ble_advertise_print_data(BleAdvertiseContext* ctx) {
  uint8_t data[BleAdvertiseDataSizeMax];
  const size_t size = ble_advertise_copy_data(ctx, data);
  char name[BleAdvertiseNameSizeMax + 1] = {};
  // actual_size is always 17 to 31, so this copies 0 to 14 bytes, and the zeroed buffer keeps the
  // string terminated.
  memcpy(name, data + BleAdvertiseNameOffset, size - BleAdvertiseNameOffset);
  QUOR_LOG_I(TAG, "Flags: %d", data[2]);
  QUOR_LOG_I(TAG, "Appearance: %04X", data[5] | (data[6] << 8));
  QUOR_LOG_I(TAG, "Manufacturer: %04X", data[9] | (data[10] << 8));
  QUOR_LOG_I(TAG, "Local name: %s, size: %d", name, static_cast<int>(size - BleAdvertiseNameOffset));
}
