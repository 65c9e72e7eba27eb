// The key-value store on the running stack: its map save on the system layer's timer, its
// cleanup under the stack lock.
#include "platform/qel/KeyValueStoreStartup.h"

#include "platform/CHIPDeviceLayer.h"
#include "platform/PlatformManager.h"
#include "platform/qel/KeyValueStoreManagerImpl.h"

namespace chip {
namespace DeviceLayer {
namespace PersistedStorage {

namespace {

void (*timer_callback)(void*) = nullptr;

void on_timer(System::Layer*, void* context) {
  if (timer_callback != nullptr) timer_callback(context);
}

// The store starts before the system layer does: until then its saves are made at once.
CHIP_ERROR start_timer(uint32_t milliseconds, void (*callback)(void*), void* context) {
  if (!SystemLayer().IsInitialized()) return CHIP_ERROR_INCORRECT_STATE;
  timer_callback = callback;
  return SystemLayer().StartTimer(System::Clock::Milliseconds32(milliseconds), on_timer, context);
}

// The cleanup thread runs at the lowest priority, so only once the Matter thread (higher) has
// created the lock while starting the stack.
void lock_stack() { PlatformMgr().LockChipStack(); }
void unlock_stack() { PlatformMgr().UnlockChipStack(); }

const KvsStackHooks kStackHooks = {start_timer, lock_stack, unlock_stack};

class Startup final : public KeyValueStoreInit {
 public:
  CHIP_ERROR Init() override {
    KeyValueStoreManagerImpl::SetStackHooks(&kStackHooks);
    return KeyValueStoreMgrImpl().Init();
  }
};

}  // namespace

KeyValueStoreInit& KeyValueStoreStartup() {
  // Made on first use and kept for ever.
  static Startup* startup = nullptr;
  if (startup == nullptr) startup = new Startup();
  return *startup;
}

}  // namespace PersistedStorage
}  // namespace DeviceLayer
}  // namespace chip
