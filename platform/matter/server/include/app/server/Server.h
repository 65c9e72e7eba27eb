#pragma once
// The Matter server: owns the fabric table, the fail-safe and the commissioning window over the
// persistent storage it is given. One instance (GetInstance()); Init and everything else on
// the Matter thread with the stack lock held (ScheduleFactoryReset from any thread).
#include <app/FailSafeContext.h>
#include <app/server/CommissioningWindowManager.h>
#include <credentials/FabricTable.h>
#include <lib/core/CHIPError.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <platform/CHIPDeviceEvent.h>

#include <cstdint>

namespace chip {

inline constexpr uint16_t CHIP_PORT = 5540;
inline constexpr uint16_t CHIP_UDC_PORT = 5550;

struct ServerInitParams {
  uint16_t operationalServicePort = CHIP_PORT;
  uint16_t userDirectedCommissioningPort = CHIP_UDC_PORT;
  // Where fabrics are kept; required.
  PersistentStorageDelegate* persistentStorageDelegate = nullptr;
};

// The parameters most devices use: the static resources filled in by
// InitializeStaticResourcesBeforeServerInit (storage: the platform's key-value store).
class CommonCaseDeviceServerInitParams : public ServerInitParams {
 public:
  CHIP_ERROR InitializeStaticResourcesBeforeServerInit();
};

class Server {
 public:
  static Server& GetInstance();

  // Loads the fabrics from the storage. CHIP_ERROR_INVALID_ARGUMENT without storage;
  // CHIP_ERROR_INCORRECT_STATE when already running.
  CHIP_ERROR Init(const ServerInitParams& initParams);
  // Stops the window and fail-safe and forgets the in-memory state (stored fabrics stay).
  void Shutdown();
  bool IsInitialized() const { return mInitialized; }

  FabricTable& GetFabricTable() { return mFabrics; }
  CommissioningWindowManager& GetCommissioningWindowManager() { return mCommissioningWindowManager; }
  app::FailSafeContext& GetFailSafeContext() { return mFailSafeContext; }
  PersistentStorageDelegate& GetPersistentStorage() { return *mStorage; }
  uint16_t GetSecuredPort() const { return mOperationalServicePort; }
  uint16_t GetUserDirectedCommissioningPort() const { return mUserDirectedCommissioningPort; }

  // On the Matter thread: deletes every fabric (each removal tells the fabric delegates), tells
  // the platform of the shutdown, then has the configuration manager erase the configuration
  // and the key-value store. The node keeps running.
  void ScheduleFactoryReset();

  // The commissioning's last step (General Commissioning's CommissioningComplete): commits the
  // pending fabric, disarms the fail-safe, closes the window and posts kCommissioningComplete.
  CHIP_ERROR CompleteCommissioning(FabricIndex fabricIndex);

 private:
  Server() = default;
  static void OnPlatformEvent(const DeviceLayer::ChipDeviceEvent* event, intptr_t arg);
  static void FactoryReset(intptr_t arg);

  bool mInitialized = false;
  uint16_t mOperationalServicePort = CHIP_PORT;
  uint16_t mUserDirectedCommissioningPort = CHIP_UDC_PORT;
  PersistentStorageDelegate* mStorage = nullptr;
  FabricTable mFabrics;
  app::FailSafeContext mFailSafeContext;
  CommissioningWindowManager mCommissioningWindowManager;
};

}  // namespace chip
