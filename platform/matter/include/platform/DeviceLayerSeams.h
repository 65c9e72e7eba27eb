#pragma once
// Managers the platform manager initialises and hands events to, which later parts of the port
// supply (configuration, connectivity, the key-value store). Until one is installed its step is
// skipped; each is installed once, before InitChipStack.
#include <stddef.h>
#include <stdint.h>

#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>
#include <platform/CHIPDeviceEvent.h>

namespace chip {
namespace DeviceLayer {

// The device's configuration: counters and identity kept in non-volatile storage, and the
// factory reset. Matter thread (with the stack lock) unless said otherwise.
class ConfigurationManager {
 public:
  // The unique identifier's text: 16 hexadecimal characters and the terminator.
  static constexpr size_t kMaxUniqueIdLength = 17;
  using PersistedStorageKey = uint32_t;

  virtual ~ConfigurationManager() = default;
  virtual CHIP_ERROR Init() = 0;
  virtual CHIP_ERROR GetTotalOperationalHours(uint32_t& hours) = 0;
  virtual CHIP_ERROR StoreTotalOperationalHours(uint32_t hours) = 0;
  virtual CHIP_ERROR GetRebootCount(uint32_t& count) = 0;
  virtual CHIP_ERROR IncreaseBootCount() = 0;
  virtual CHIP_ERROR GetBootReason(uint32_t& reason) = 0;
  virtual CHIP_ERROR GetSoftwareVersion(uint32_t& version) = 0;
  virtual CHIP_ERROR GetSoftwareVersionString(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetUniqueId(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetPrimaryWiFiMACAddress(uint8_t* buf) = 0;
  // A 6-byte span (else 0x2F) filled from the Wi-Fi MAC address.
  virtual CHIP_ERROR GetPrimaryMACAddress(MutableByteSpan buf) = 0;
  virtual bool CanFactoryReset() = 0;
  // Any thread: the reset itself runs later on the Matter thread.
  virtual void InitiateFactoryReset() = 0;
  virtual CHIP_ERROR ReadPersistedStorageValue(PersistedStorageKey key, uint32_t& value) = 0;
  virtual CHIP_ERROR WritePersistedStorageValue(PersistedStorageKey key, uint32_t value) = 0;
  virtual void RunConfigUnitTest() = 0;
};

class ConnectivityManager {
 public:
  virtual ~ConnectivityManager() = default;
  virtual CHIP_ERROR Init() = 0;
  // Every event that is not the platform's own, before the application's handlers.
  virtual void OnPlatformEvent(const ChipDeviceEvent* event) = 0;
};

// The General Diagnostics cluster's sources.
enum class BootReasonType : uint8_t { kUnspecified = 0 };

struct NetworkInterface {
  static constexpr size_t kMaxNameLength = 12;
  static constexpr size_t kMaxHardwareAddressLength = 8;
  static constexpr size_t kMaxIPv6Addresses = 8;
  char Name[kMaxNameLength + 1];
  bool IsOperational;
  bool OffPremiseServicesReachableIPv4;  // cleared: not known
  bool OffPremiseServicesReachableIPv6;
  uint8_t Type;  // the IP stack's interface type
  uint8_t HardwareAddress[kMaxHardwareAddressLength];
  size_t HardwareAddressLength;
  uint8_t Ipv6Addresses[kMaxIPv6Addresses][16];
  size_t Ipv6AddressCount;
  NetworkInterface* Next;
};

class DiagnosticDataProvider {
 public:
  virtual ~DiagnosticDataProvider() = default;
  virtual CHIP_ERROR GetRebootCount(uint16_t& count) = 0;
  virtual CHIP_ERROR GetBootReason(BootReasonType& reason) = 0;
  virtual CHIP_ERROR GetTotalOperationalHours(uint32_t& hours) = 0;
  virtual CHIP_ERROR GetUpTime(uint64_t& seconds) = 0;
  virtual CHIP_ERROR GetCurrentHeapFree(uint64_t& bytes) = 0;
  virtual CHIP_ERROR GetCurrentHeapUsed(uint64_t& bytes) = 0;
  virtual CHIP_ERROR GetCurrentHeapHighWatermark(uint64_t& bytes) = 0;
  virtual CHIP_ERROR ResetWatermarks() = 0;
  // A list on the heap (null when there is none), for ReleaseNetworkInterfaces.
  virtual CHIP_ERROR GetNetworkInterfaces(NetworkInterface** list) = 0;
  virtual void ReleaseNetworkInterfaces(NetworkInterface* list) = 0;
  // Number of active faults of each kind (always none here).
  virtual size_t GetActiveFaultCount() = 0;
};

// The key-value store's start-up (its manager is the storage the server uses).
class KeyValueStoreInit {
 public:
  virtual ~KeyValueStoreInit() = default;
  virtual CHIP_ERROR Init() = 0;
};

void SetConfigurationMgr(ConfigurationManager* manager);
void SetConnectivityMgr(ConnectivityManager* manager);
void SetKeyValueStoreInit(KeyValueStoreInit* store);
void SetDiagnosticDataProvider(DiagnosticDataProvider* provider);
// The installed ones, or nullptr.
ConfigurationManager* ConfigurationMgrIfInstalled();
ConnectivityManager* ConnectivityMgrIfInstalled();
KeyValueStoreInit* KeyValueStoreInitIfInstalled();
DiagnosticDataProvider* DiagnosticDataProviderIfInstalled();
// The installed ones; a call before installation is a programming error (crash report). The
// port defines them.
ConfigurationManager& ConfigurationMgr();
ConnectivityManager& ConnectivityMgr();
DiagnosticDataProvider& GetDiagnosticDataProvider();

}  // namespace DeviceLayer
}  // namespace chip
