// The device's configuration over the configuration store; the factory reset.
#include "platform/qel/ConfigurationManagerImpl.h"

#include <stdio.h>
#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "lib/support/CodeUtils.h"
#include "lib/support/logging/CHIPLogging.h"
#include "platform/CHIPDeviceError.h"
#include "platform/PlatformManager.h"
#include "platform/qel/KeyValueStoreManagerImpl.h"
#include "platform/qel/SilabsConfig.h"

namespace chip {
namespace DeviceLayer {

using Internal::SilabsConfig;

namespace {

// Eight random bytes become 16 uppercase hex characters plus a terminating NUL.
constexpr size_t kUniqueIdBytes = 8;
// Where counter 3 lives: 0x87403 is the migration number.
constexpr uint32_t kRelocatedCounterObject = 0x87603;
// Only the low byte of the migration counter key is kept; CounterObject compares it with the low
// byte of the key it is given.
constexpr uint8_t kMigrationCounterIndex = SilabsConfig::kConfigKey_MigrationCounter & 0xFF;

CHIP_ERROR make_unique_id() {
  uint8_t bytes[kUniqueIdBytes];
  ReturnErrorOnFailure(Crypto::DRBG_get_bytes(bytes, sizeof bytes));
  char text[2 * kUniqueIdBytes + 1];
  // Each call writes two hex digits and a NUL, and the next call overwrites that NUL; the last one
  // ends the string at text[16].
  for (size_t i = 0; i < kUniqueIdBytes; ++i) snprintf(&text[2 * i], 3, "%02X", bytes[i]);
  // The length passed is 16, so the terminating NUL is not stored.
  return SilabsConfig::WriteConfigValueStr(SilabsConfig::kConfigKey_UniqueId, text, 2 * kUniqueIdBytes);
}

}  // namespace

ConfigurationManagerImpl& ConfigurationManagerImpl::GetDefaultInstance() {
  // Made on first use and kept for ever.
  static ConfigurationManagerImpl* instance = nullptr;
  if (instance == nullptr) instance = new ConfigurationManagerImpl();
  return *instance;
}

CHIP_ERROR ConfigurationManagerImpl::Init() {
  // The store must be ready before the unique id and boot count are read or written.
  ReturnErrorOnFailure(SilabsConfig::Init());
  // An id is made only when none is stored, so it stays the same across boots; a random-number
  // failure aborts Init before the boot count is touched.
  if (!SilabsConfig::ConfigValueExists(SilabsConfig::kConfigKey_UniqueId)) ReturnErrorOnFailure(make_unique_id());
  return IncreaseBootCount();
}

CHIP_ERROR ConfigurationManagerImpl::GetRebootCount(uint32_t& count) {
  return SilabsConfig::ReadConfigValue(SilabsConfig::kConfigKey_BootCount, count);
}

CHIP_ERROR ConfigurationManagerImpl::IncreaseBootCount() {
  uint32_t count = 0;
  // With no stored count the result starts from 0, so the first boot stores 1 and a stored 4
  // becomes 5; UINT32_MAX wraps to 0 under unsigned arithmetic.
  if (SilabsConfig::ConfigValueExists(SilabsConfig::kConfigKey_BootCount)) ReturnErrorOnFailure(GetRebootCount(count));
  return SilabsConfig::WriteConfigValue(SilabsConfig::kConfigKey_BootCount, count + 1);
}

CHIP_ERROR ConfigurationManagerImpl::GetTotalOperationalHours(uint32_t& hours) {
  // A missing value reads as 0 hours with success instead of an error.
  if (!SilabsConfig::ConfigValueExists(SilabsConfig::kConfigKey_TotalOperationalHours)) {
    hours = 0;
    return CHIP_NO_ERROR;
  }
  return SilabsConfig::ReadConfigValue(SilabsConfig::kConfigKey_TotalOperationalHours, hours);
}

CHIP_ERROR ConfigurationManagerImpl::StoreTotalOperationalHours(uint32_t hours) {
  return SilabsConfig::WriteConfigValue(SilabsConfig::kConfigKey_TotalOperationalHours, hours);
}

CHIP_ERROR ConfigurationManagerImpl::GetBootReason(uint32_t& reason) {
  // Always 0, whatever caused the boot.
  reason = 0;  // unspecified
  return CHIP_NO_ERROR;
}

CHIP_ERROR ConfigurationManagerImpl::GetSoftwareVersion(uint32_t& version) {
  version = kSoftwareVersion;
  return CHIP_NO_ERROR;
}

CHIP_ERROR ConfigurationManagerImpl::GetSoftwareVersionString(char* buf, size_t bufSize) {
  VerifyOrReturnError(buf != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
  const int written = snprintf(buf, bufSize, "%lu", static_cast<unsigned long>(kSoftwareVersion));
  // A truncated result fails: a three-digit version needs bufSize of at least 4 for its digits and
  // NUL.
  return written >= 0 && static_cast<size_t>(written) < bufSize ? CHIP_NO_ERROR : CHIP_ERROR_BUFFER_TOO_SMALL;
}

CHIP_ERROR ConfigurationManagerImpl::GetUniqueId(char* buf, size_t bufSize) {
  size_t length = 0;
  // The stored length is read but not passed back to the caller.
  return SilabsConfig::ReadConfigValueStr(SilabsConfig::kConfigKey_UniqueId, buf, bufSize, length);
}

CHIP_ERROR ConfigurationManagerImpl::GetPrimaryWiFiMACAddress(uint8_t*) { return CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE; }

CHIP_ERROR ConfigurationManagerImpl::GetPrimaryMACAddress(MutableByteSpan buf) {
  // Only a six-byte span is accepted. With GetPrimaryWiFiMACAddress as defined here, which always
  // reports the feature unsupported, a six-byte span gets CHIP_ERROR_NO_MAC_ADDRESS.
  VerifyOrReturnError(buf.size() == 6, CHIP_ERROR_INVALID_ARGUMENT);
  if (GetPrimaryWiFiMACAddress(buf.data()) == CHIP_NO_ERROR) {
    ChipLogDetail(DeviceLayer, "Using WiFi MAC for hostname");
    return CHIP_NO_ERROR;
  }
  return CHIP_ERROR_NO_MAC_ADDRESS;
}

uint32_t ConfigurationManagerImpl::CounterObject(PersistedStorageKey key) {
  // Only the key's low byte picks the object: a low byte equal to the migration counter's maps to
  // the relocated object, and any other low byte, say 0x12, maps to the counter base plus 0x12.
  const uint8_t index = static_cast<uint8_t>(key & 0xFF);
  if (index == kMigrationCounterIndex) return kRelocatedCounterObject;
  return SilabsConfig::kConfigKey_PersistedCounterBase + index;
}

CHIP_ERROR ConfigurationManagerImpl::ReadPersistedStorageValue(PersistedStorageKey key, uint32_t& value) {
  const CHIP_ERROR err = SilabsConfig::ReadCounter(CounterObject(key), value);
  // A missing counter is reported as a missing persisted value, so callers can tell first use
  // apart from a store failure; all other errors pass through.
  return err == CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND ? CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND : err;
}

CHIP_ERROR ConfigurationManagerImpl::WritePersistedStorageValue(PersistedStorageKey key, uint32_t value) {
  return SilabsConfig::WriteCounter(CounterObject(key), value);
}

// The reset runs later as work on the platform's work queue, not in the caller's context.
void ConfigurationManagerImpl::InitiateFactoryReset() { PlatformMgr().ScheduleWork(DoFactoryReset, 0); }

void ConfigurationManagerImpl::DoFactoryReset(intptr_t) {
  ChipLogProgress(DeviceLayer, "Performing factory reset");
  const CHIP_ERROR err = SilabsConfig::FactoryResetConfig();
  // A failed config reset is only logged; the key-value partition is erased either way.
  if (err != CHIP_NO_ERROR) ChipLogError(DeviceLayer, "Factory reset failed: %s", ErrorName(err));
  PersistedStorage::KeyValueStoreMgrImpl().ErasePartition();
}

}  // namespace DeviceLayer
}  // namespace chip
