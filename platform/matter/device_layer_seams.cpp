/*
 * Holds one process-wide pointer per device-layer service: configuration, connectivity, key-value
 * store setup and diagnostics. The Set functions store a pointer and the IfInstalled functions
 * return it. Each pointer starts null, so an IfInstalled call before its Set returns nullptr. A
 * later Set replaces the pointer, and nothing here deletes it.
 */
#include <platform/DeviceLayerSeams.h>

namespace chip {
namespace DeviceLayer {

namespace {
ConfigurationManager* gConfiguration = nullptr;
ConnectivityManager* gConnectivity = nullptr;
KeyValueStoreInit* gKeyValueStore = nullptr;
DiagnosticDataProvider* gDiagnostics = nullptr;
}  // namespace

void SetConfigurationMgr(ConfigurationManager* manager) { gConfiguration = manager; }
void SetConnectivityMgr(ConnectivityManager* manager) { gConnectivity = manager; }
void SetKeyValueStoreInit(KeyValueStoreInit* store) { gKeyValueStore = store; }
ConfigurationManager* ConfigurationMgrIfInstalled() { return gConfiguration; }
ConnectivityManager* ConnectivityMgrIfInstalled() { return gConnectivity; }
KeyValueStoreInit* KeyValueStoreInitIfInstalled() { return gKeyValueStore; }
void SetDiagnosticDataProvider(DiagnosticDataProvider* provider) { gDiagnostics = provider; }
DiagnosticDataProvider* DiagnosticDataProviderIfInstalled() { return gDiagnostics; }

}  // namespace DeviceLayer
}  // namespace chip
