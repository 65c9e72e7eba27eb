#pragma once
// The device layer's platform manager: the stack's event queue and loop, its lock, work
// scheduling and the platform timer. The platform supplies the implementation
// (PlatformManagerImpl) and PlatformMgr(); these calls forward to it.
#include <lib/core/CHIPError.h>
#include <platform/CHIPDeviceEvent.h>
#include <system/SystemClock.h>
#include <system/SystemLayer.h>

#include <cstdint>

namespace chip {
namespace DeviceLayer {

class PlatformManagerImpl;

class PlatformManager {
 public:
  using EventHandlerFunct = void (*)(const ChipDeviceEvent* event, intptr_t arg);

  // Once: later calls return CHIP_NO_ERROR without doing anything.
  CHIP_ERROR InitChipStack();
  // Adds a handler of public events (the newest runs first); a pair already present is kept once.
  CHIP_ERROR AddEventHandler(EventHandlerFunct handler, intptr_t arg = 0);
  void RemoveEventHandler(EventHandlerFunct handler, intptr_t arg = 0);
  // Runs fn(arg) on the stack's thread, with the lock held; any thread.
  CHIP_ERROR ScheduleWork(AsyncWorkFunct workFunct, intptr_t arg = 0);
  CHIP_ERROR ScheduleBackgroundWork(AsyncWorkFunct workFunct, intptr_t arg = 0);
  // Runs the loop on the calling thread; returns only when called while it already runs.
  void RunEventLoop();
  CHIP_ERROR PostEvent(const ChipDeviceEvent* event);
  CHIP_ERROR PostBackgroundEvent(const ChipDeviceEvent* event);
  // PostEvent, and a halt with "Failed to post event %d: %lx" when the queue refuses it.
  void PostEventOrDie(const ChipDeviceEvent* event);
  void LockChipStack();
  void UnlockChipStack();
  bool IsChipStackLockedByCurrentThread() const;
  void DispatchEvent(const ChipDeviceEvent* event);
  void HandleServerStarted();
  void HandleServerShuttingDown();
  // Wakes the loop after `duration` to run the system layer's timers.
  CHIP_ERROR StartChipTimer(System::Clock::Timeout duration);

 protected:
  PlatformManager() = default;
  ~PlatformManager() = default;

 private:
  PlatformManagerImpl* Impl();
  const PlatformManagerImpl* Impl() const;
  bool mInitialized = false;
};

// The platform's instance.
PlatformManager& PlatformMgr();

}  // namespace DeviceLayer

namespace DeviceLayer {
namespace PlatformEventing {
// The system layer's way to wake the loop for its timers.
CHIP_ERROR StartTimer(System::Layer& layer, System::Clock::Timeout duration);
}  // namespace PlatformEventing
}  // namespace DeviceLayer

}  // namespace chip

// A broken invariant (crash report and halt) when the calling thread does not hold the stack
// lock.
#define assertChipStackLockedByCurrentThread() ::chip::DeviceLayer::Internal::AssertChipStackLockedByCurrentThread(__FILE__, __LINE__)

namespace chip {
namespace DeviceLayer {
namespace Internal {
void AssertChipStackLockedByCurrentThread(const char* file, int line);
}  // namespace Internal
}  // namespace DeviceLayer
}  // namespace chip
