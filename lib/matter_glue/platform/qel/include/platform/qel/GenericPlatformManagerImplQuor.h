#pragma once
// The platform manager on the core runtime: a queue of 64 events, a normal (not recursive) stack
// lock, and a loop that sleeps on the queue exactly until the platform timer is due. The thread
// that initialises the stack becomes the stack's thread and runs the loop.
#include <platform/internal/GenericPlatformManagerImpl.h>
#include <system/SystemClock.h>

#include <atomic>
#include <cstdint>

#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_thread.h"
#include "rtos/freertos.h"

namespace chip {
namespace DeviceLayer {
namespace Internal {

// The generic part, kept apart from the platform manager's class as the stack's other platforms
// do; its only instance is PlatformManagerImpl's.
// Events the platform's queue holds.
constexpr uint32_t kChipEventQueueSize = 64;

template <class ImplClass>
class GenericPlatformManagerImpl_Quor : public GenericPlatformManagerImpl<ImplClass> {
 protected:
  CHIP_ERROR _InitChipStack();
  void _LockChipStack();
  void _UnlockChipStack();
  bool _IsChipStackLockedByCurrentThread() const;
  // 0xAC without a queue; an operating-system error when the queue stays full for a tick.
  CHIP_ERROR _PostEvent(const ChipDeviceEvent* event);
  CHIP_ERROR _PostBackgroundEvent(const ChipDeviceEvent* event) { return _PostEvent(event); }
  void _RunEventLoop();
  CHIP_ERROR _StartChipTimer(System::Clock::Timeout duration);

  TimeOut_t mNextTimerBaseTime = {};  // the kernel's time-out record: start of the platform timer
  uint32_t mNextTimerDurationTicks = 0;
  bool mChipTimerActive = false;
  QuorThread* mEventLoopTask = nullptr;
  QuorMutex* mChipStackLock = nullptr;
  QuorMessageQueue* mChipEventQueue = nullptr;
  std::atomic<bool> mShouldRunEventLoop{false};

 private:
  ImplClass* Impl() { return static_cast<ImplClass*>(this); }
};

}  // namespace Internal
}  // namespace DeviceLayer
}  // namespace chip
