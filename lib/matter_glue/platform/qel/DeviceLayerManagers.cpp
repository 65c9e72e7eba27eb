// The device layer's managers on this platform, and the accessors the stack calls them by.
#include "platform/qel/DeviceLayerManagers.h"

#include "platform/qel/ConfigurationManagerImpl.h"
#include "platform/qel/ConnectivityManagerImpl.h"
#include "platform/qel/DiagnosticDataProviderImpl.h"
#include "platform/qel/KeyValueStoreStartup.h"
#include "quor/core/quor_check.h"

namespace chip {
namespace DeviceLayer {

namespace {

// Checks with `quor_check` that a manager was installed before handing out a reference to it.
template <typename T>
T& installed(T* manager) {
  quor_check(manager != nullptr);
  return *manager;
}

}  // namespace

void InstallQelDeviceLayerManagers() {
  // Must run before `InitChipStack`, which initialises only the configuration and connectivity
  // managers that are installed by then.
  SetKeyValueStoreInit(&PersistedStorage::KeyValueStoreStartup());
  SetConfigurationMgr(&ConfigurationManagerImpl::GetDefaultInstance());
  SetConnectivityMgr(&ConnectivityMgrImpl());
  SetDiagnosticDataProvider(&DiagnosticDataProviderImpl::GetDefaultInstance());
}

// The stack's accessors, each backed by the manager installed above.
ConfigurationManager& ConfigurationMgr() { return installed(ConfigurationMgrIfInstalled()); }
ConnectivityManager& ConnectivityMgr() { return installed(ConnectivityMgrIfInstalled()); }
DiagnosticDataProvider& GetDiagnosticDataProvider() { return installed(DiagnosticDataProviderIfInstalled()); }

}  // namespace DeviceLayer
}  // namespace chip
