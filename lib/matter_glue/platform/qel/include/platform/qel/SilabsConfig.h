#pragma once
// Typed configuration values of the Matter port under numeric keys: the objects of the NVM
// storage service (record "nvm"), little-endian as that service stores them.
//
// Valid keys are 0x87200-0x876FF and every number below 0x10000. Results: CHIP_NO_ERROR;
// CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND (0x201) for a missing object or a key that is not valid
// (reads, string and binary writes); CHIP_ERROR_INVALID_ARGUMENT (0x2F) for an invalid key of
// a typed write, a typed read of an object of another size, or missing data;
// CHIP_ERROR_BUFFER_TOO_SMALL (0x19) when a read filled the whole buffer and more was there;
// CHIP_ERROR_INVALID_STRING_LENGTH (0x1E) for a string object of 0 bytes;
// CHIP_ERROR_INTERNAL (0xAC) when the storage service fails.
//
// Threads only (the storage service serialises its own operations). Init first: it waits until
// the storage service has published its record.
#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"

struct Nvm;

namespace chip {
namespace DeviceLayer {
namespace Internal {

class SilabsConfig {
 public:
  using Key = uint32_t;

  // Object numbers (Part of the port's storage layout; values little-endian).
  static constexpr Key kConfigKey_SerialNum = 0x87200;
  static constexpr Key kConfigKey_ManufacturingDate = 0x87204;
  static constexpr Key kConfigKey_HardwareVersion = 0x87218;
  static constexpr Key kConfigKey_DacProviderFirst = 0x87220;  // the eight targets of migration 2
  static constexpr Key kConfigKey_FailSafeArmed = 0x87306;
  static constexpr Key kConfigKey_HardwareVersionOld = 0x87308;
  static constexpr Key kConfigKey_RegulatoryLocation = 0x87309;
  static constexpr Key kConfigKey_CountryCode = 0x8730A;
  static constexpr Key kConfigKey_UniqueId = 0x87318;
  static constexpr Key kConfigKey_BootCount = 0x87321;
  static constexpr Key kConfigKey_TotalOperationalHours = 0x87322;
  static constexpr Key kConfigKey_PersistedCounterBase = 0x87400;  // + the counter's index
  static constexpr Key kConfigKey_MigrationCounter = 0x87403;
  static constexpr Key kConfigKey_KvsStringKeyMap = 0x87500;
  static constexpr Key kConfigKey_KvsFirstKeySlot = 0x87501;
  static constexpr Key kConfigKey_KvsLastKeySlot = 0x875FF;

  // The configuration range a factory reset clears.
  static constexpr Key kMinConfigKey_MatterConfig = 0x87300;
  static constexpr Key kMaxConfigKey_MatterConfig = 0x87322;

  static CHIP_ERROR Init();

  static CHIP_ERROR ReadConfigValue(Key key, bool& val);
  static CHIP_ERROR ReadConfigValue(Key key, uint16_t& val);
  static CHIP_ERROR ReadConfigValue(Key key, uint32_t& val);
  static CHIP_ERROR ReadConfigValue(Key key, uint64_t& val);
  // A string of `outLen` bytes with its terminator after it; without `buf`, only its length.
  static CHIP_ERROR ReadConfigValueStr(Key key, char* buf, size_t bufSize, size_t& outLen);
  // `bufSize` bytes (or fewer) from `offset`; without `buf`, succeeds with length 0.
  static CHIP_ERROR ReadConfigValueBin(Key key, uint8_t* buf, size_t bufSize, size_t& outLen, size_t offset = 0);
  static CHIP_ERROR ReadConfigValueCounter(uint8_t counterIdx, uint32_t& val);

  static CHIP_ERROR WriteConfigValue(Key key, bool val);
  static CHIP_ERROR WriteConfigValue(Key key, uint16_t val);
  static CHIP_ERROR WriteConfigValue(Key key, uint32_t val);
  static CHIP_ERROR WriteConfigValue(Key key, uint64_t val);
  // A null `str` writes nothing; `strLen` 0 takes the string's length; an empty string is
  // stored as one zero byte.
  static CHIP_ERROR WriteConfigValueStr(Key key, const char* str, size_t strLen = 0);
  static CHIP_ERROR WriteConfigValueBin(Key key, const uint8_t* data, size_t dataLen);
  static CHIP_ERROR WriteConfigValueCounter(uint8_t counterIdx, uint32_t val);
  // The counter object `key` (the storage service's counter objects).
  static CHIP_ERROR ReadCounter(Key key, uint32_t& val);
  static CHIP_ERROR WriteCounter(Key key, uint32_t val);

  // Success when the object is not there.
  static CHIP_ERROR ClearConfigValue(Key key);
  static bool ConfigValueExists(Key key);
  static bool ConfigValueExists(Key key, size_t& dataLen);
  static bool ValidConfigKey(Key key);
  // Removes 0x87300-0x87322 in order, stopping at the first failure.
  static CHIP_ERROR FactoryResetConfig();

  // The opened storage service (null before Init).
  static Nvm* mNvmInstance;
};

}  // namespace Internal
}  // namespace DeviceLayer
}  // namespace chip
