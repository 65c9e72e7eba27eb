#pragma once
// Managers the platform manager initialises and hands events to, which later parts of the port
// supply (configuration, connectivity, the key-value store). Until one is installed its step is
// skipped; each is installed once, before InitChipStack.
#include <lib/core/CHIPError.h>
#include <platform/CHIPDeviceEvent.h>

namespace chip {
namespace DeviceLayer {

class ConfigurationManager {
 public:
  virtual ~ConfigurationManager() = default;
  virtual CHIP_ERROR Init() = 0;
  virtual CHIP_ERROR GetTotalOperationalHours(uint32_t& hours) = 0;
  virtual CHIP_ERROR StoreTotalOperationalHours(uint32_t hours) = 0;
};

class ConnectivityManager {
 public:
  virtual ~ConnectivityManager() = default;
  virtual CHIP_ERROR Init() = 0;
  // Every event that is not the platform's own, before the application's handlers.
  virtual void OnPlatformEvent(const ChipDeviceEvent* event) = 0;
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
// The installed ones, or nullptr.
ConfigurationManager* ConfigurationMgrIfInstalled();
ConnectivityManager* ConnectivityMgrIfInstalled();
KeyValueStoreInit* KeyValueStoreInitIfInstalled();

}  // namespace DeviceLayer
}  // namespace chip
