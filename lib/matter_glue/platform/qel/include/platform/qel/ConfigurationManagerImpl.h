#pragma once
// The device's configuration on this platform: boot count, operational hours, unique identifier
// and persisted counters in the configuration store (SilabsConfig), and the factory reset.
//
// Persisted counter k lives in counter object 0x87400 + (k & 0xFF), except index 3: that object
// number holds the store's migration number, so counter 3 lives in 0x87603 instead.
#include "platform/DeviceLayerSeams.h"

namespace chip {
namespace DeviceLayer {

class ConfigurationManagerImpl final : public ConfigurationManager {
 public:
  static constexpr uint32_t kSoftwareVersion = 3;

  static ConfigurationManagerImpl& GetDefaultInstance();

  // Opens the configuration store, makes a unique identifier if none is stored, counts the boot.
  CHIP_ERROR Init() override;
  CHIP_ERROR GetTotalOperationalHours(uint32_t& hours) override;
  CHIP_ERROR StoreTotalOperationalHours(uint32_t hours) override;
  CHIP_ERROR GetRebootCount(uint32_t& count) override;
  CHIP_ERROR IncreaseBootCount() override;
  CHIP_ERROR GetBootReason(uint32_t& reason) override;
  CHIP_ERROR GetSoftwareVersion(uint32_t& version) override;
  CHIP_ERROR GetSoftwareVersionString(char* buf, size_t bufSize) override;
  CHIP_ERROR GetUniqueId(char* buf, size_t bufSize) override;
  CHIP_ERROR GetPrimaryWiFiMACAddress(uint8_t* buf) override;
  CHIP_ERROR GetPrimaryMACAddress(MutableByteSpan buf) override;
  bool CanFactoryReset() override { return true; }
  void InitiateFactoryReset() override;
  // A missing counter reads as CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND (0xA0).
  CHIP_ERROR ReadPersistedStorageValue(PersistedStorageKey key, uint32_t& value) override;
  CHIP_ERROR WritePersistedStorageValue(PersistedStorageKey key, uint32_t value) override;
  void RunConfigUnitTest() override {}

  // Generic values the stack's commissionable-node advertisement reads.
  static constexpr uint16_t kDeviceTypeId = 0xFFFF;
  static constexpr uint32_t kInitialPairingHint = 33;
  static constexpr uint32_t kSecondaryPairingHint = 36;
  static constexpr uint8_t kLocationCapability = 0;
  bool IsCommissionableDeviceTypeEnabled() const { return false; }
  bool IsCommissionableDeviceNameEnabled() const { return false; }
  bool IsFullyProvisioned() const { return true; }

  // The configuration store's object of persisted counter `key`.
  static uint32_t CounterObject(PersistedStorageKey key);

 private:
  static void DoFactoryReset(intptr_t arg);
};

}  // namespace DeviceLayer
}  // namespace chip
