/*
 * Wires the singleton Server to its storage, fabric table, fail-safe and commissioning window, and
 * runs the node-wide transitions: start-up, shutdown, factory reset and the end of commissioning.
 * Init hands the loaded fabric table to the fail-safe and the fail-safe to the window manager. It
 * also registers a platform-event handler that forwards fail-safe expiry to the window. Shutdown
 * and FactoryReset close the window and disarm the fail-safe before touching the fabrics.
 */
#include <app/server/RootNodeClusters.h>
#include <app/util/attribute-storage.h>
#include <app/server/Server.h>
#include <lib/support/CodeUtils.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <platform/KvsPersistentStorageDelegate.h>


namespace chip {

CHIP_ERROR CommonCaseDeviceServerInitParams::InitializeStaticResourcesBeforeServerInit() {
  // Made on first use with new: the image keeps no guarded static.
  static KvsPersistentStorageDelegate* storage = nullptr;
  // Created once; later calls reuse the same store, and neither the store nor the Server instance
  // below is ever freed.
  if (storage == nullptr) storage = new KvsPersistentStorageDelegate();
  VerifyOrReturnError(storage != nullptr, CHIP_ERROR_NO_MEMORY);
  persistentStorageDelegate = storage;
  return CHIP_NO_ERROR;
}

Server& Server::GetInstance() {
  static Server* instance = nullptr;
  if (instance == nullptr) instance = new Server();
  return *instance;
}

CHIP_ERROR Server::Init(const ServerInitParams& initParams) {
  VerifyOrReturnError(!mInitialized, CHIP_ERROR_INCORRECT_STATE);
  VerifyOrReturnError(initParams.persistentStorageDelegate != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
  mStorage = initParams.persistentStorageDelegate;
  mOperationalServicePort = initParams.operationalServicePort;
  mUserDirectedCommissioningPort = initParams.userDirectedCommissioningPort;
  // Fabrics are loaded before anything else is wired, so a storage failure returns before any
  // handler is registered.
  ReturnErrorOnFailure(mFabrics.Init(mStorage));
  mFailSafeContext.SetFabricTable(&mFabrics);
  mCommissioningWindowManager.Init(&mFailSafeContext);
  const CHIP_ERROR error = DeviceLayer::PlatformMgr().AddEventHandler(OnPlatformEvent, reinterpret_cast<intptr_t>(this));
  if (error != CHIP_NO_ERROR) {
    // Undoes the fabric load, so a failed Init leaves mInitialized false and can be retried.
    mFabrics.Shutdown();
    return error;
  }
  app::RegisterRootNodeClusters(mFabrics);
  // The data model: endpoints, NV attributes from the storage, the clusters' init.
  app::InitDataModelHandler(mStorage);
  // Set only after the data model is up, so IsInitialized never reports a half-started server.
  mInitialized = true;
  ChipLogProgress(AppServer, "Server initialized with %u fabric(s)", mFabrics.FabricCount());
  DeviceLayer::PlatformMgr().HandleServerStarted();
  return CHIP_NO_ERROR;
}

void Server::Shutdown() {
  if (!mInitialized) return;
  DeviceLayer::PlatformMgr().RemoveEventHandler(OnPlatformEvent, reinterpret_cast<intptr_t>(this));
  mCommissioningWindowManager.CloseCommissioningWindow();
  mFailSafeContext.DisarmFailSafe();
  app::ShutdownDataModelHandler();
  mFabrics.Shutdown();
  mInitialized = false;
}

void Server::OnPlatformEvent(const DeviceLayer::ChipDeviceEvent* event, intptr_t arg) {
  auto* self = reinterpret_cast<Server*>(arg);
  if (event->Type == DeviceLayer::DeviceEventType::kFailSafeTimerExpired) {
    // Only fail-safe expiry is acted on; every other platform event is ignored.
    self->mCommissioningWindowManager.OnFailSafeExpired();
  }
}

void Server::ScheduleFactoryReset() {
  const CHIP_ERROR error = DeviceLayer::PlatformMgr().ScheduleWork(FactoryReset, reinterpret_cast<intptr_t>(this));
  if (error != CHIP_NO_ERROR) {
    ChipLogError(AppServer, "Factory reset not scheduled: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(error.AsInteger()));
  }
}

void Server::FactoryReset(intptr_t arg) {
  auto* self = reinterpret_cast<Server*>(arg);
  ChipLogProgress(AppServer, "Factory reset");
  // The window is closed and the fail-safe disarmed first, so no commissioning step can add a
  // fabric while DeleteAllFabrics removes them one by one with delegate notifications.
  self->mCommissioningWindowManager.CloseCommissioningWindow();
  self->mFailSafeContext.DisarmFailSafe();
  self->mFabrics.DeleteAllFabrics();
  DeviceLayer::PlatformMgr().HandleServerShuttingDown();
  if (DeviceLayer::ConfigurationManager* configuration = DeviceLayer::ConfigurationMgrIfInstalled()) {
    configuration->InitiateFactoryReset();
  } else {
    ChipLogError(AppServer, "No configuration manager: the configuration is not erased");
  }
}

CHIP_ERROR Server::CompleteCommissioning(FabricIndex fabricIndex) {
  const FabricInfo* fabric = mFabrics.FindFabricWithIndex(fabricIndex);
  VerifyOrReturnError(fabric != nullptr, CHIP_ERROR_INVALID_FABRIC_INDEX);
  // The node id is read before the commit so the posted event carries it. A missing fabric fails
  // before anything is committed or disarmed.
  const NodeId nodeId = fabric->GetNodeId();
  ReturnErrorOnFailure(mFabrics.CommitPendingFabricData());
  mFailSafeContext.DisarmFailSafe();
  mCommissioningWindowManager.OnCommissioningComplete();
  DeviceLayer::ChipDeviceEvent event{};
  event.Type = DeviceLayer::DeviceEventType::kCommissioningComplete;
  event.CommissioningComplete.nodeId = nodeId;
  event.CommissioningComplete.fabricIndex = fabricIndex;
  DeviceLayer::PlatformMgr().PostEventOrDie(&event);
  return CHIP_NO_ERROR;
}

}  // namespace chip
