#pragma once
// This platform's manager: PlatformMgr() is its one instance.
#include <platform/PlatformManager.h>
#include <platform/qel/GenericPlatformManagerImplQuor.h>

namespace chip {
namespace DeviceLayer {

class PlatformManagerImpl final : public PlatformManager,
                                  public Internal::GenericPlatformManagerImpl_Quor<PlatformManagerImpl> {
  friend class PlatformManager;
  friend class Internal::GenericPlatformManagerImpl<PlatformManagerImpl>;
  friend class Internal::GenericPlatformManagerImpl_Quor<PlatformManagerImpl>;
  friend PlatformManager& PlatformMgr();
  friend PlatformManagerImpl& PlatformMgrImpl();

 public:
  // The key-value store, the real-time clock, then the generic steps; on the stack's thread.
  CHIP_ERROR _InitChipStack();

 private:
  static PlatformManagerImpl sInstance;
  System::Clock::Timestamp mStartTime = System::Clock::kZero;  // kept as the stack has it; unused
};

PlatformManagerImpl& PlatformMgrImpl();

}  // namespace DeviceLayer
}  // namespace chip
