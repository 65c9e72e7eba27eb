#pragma once
// The system layer on this platform: 32 timer nodes in a fixed pool (timers and scheduled work
// together), kept in wake-up order; the platform manager's loop runs them (HandlePlatformTimer)
// when its platform timer expires. Every call but HandlePlatformTimer needs the stack lock.
#include <lib/support/Pool.h>
#include <system/SystemLayer.h>
#include <system/TimerList.h>

namespace chip {
namespace System {

class LayerImplQuor : public Layer {
 public:
  static constexpr size_t kTimerPoolSize = 32;

  // 0x03 (incorrect state) unless not initialised yet.
  CHIP_ERROR Init() override;
  void Shutdown() override;
  bool IsInitialized() const override { return mLayerState == kInitialized; }
  // 0x03 before Init; 0x0B when the pool is empty.
  CHIP_ERROR StartTimer(Clock::Timeout delay, TimerCompleteCallback callback, void* appState) override;
  // 0x2F for a delay of 0.
  CHIP_ERROR ExtendTimerTo(Clock::Timeout delay, TimerCompleteCallback callback, void* appState) override;
  void CancelTimer(TimerCompleteCallback callback, void* appState) override;
  bool IsTimerActive(TimerCompleteCallback callback, void* appState) override;
  Clock::Timeout GetRemainingTime(TimerCompleteCallback callback, void* appState) override;
  // Not a timer: CancelTimer does not reach it. 0x03 before Init; 0x0B when the pool is empty.
  CHIP_ERROR ScheduleWork(TimerCompleteCallback callback, void* appState) override;

  // Runs at most 32 timers due within the next millisecond, then restarts the platform timer
  // for the earliest left. On the stack's thread, with the lock held.
  CHIP_ERROR HandlePlatformTimer();
  CHIP_ERROR StartPlatformTimer(Clock::Timeout delay);

  // Nodes in use (timers and pending work) and the most ever in use.
  size_t TimersInUse() const { return mTimerPool.Allocated(); }
  size_t TimersHighWaterMark() const { return mTimerPool.HighWaterMark(); }

 private:
  enum LayerState : uint8_t { kNotInitialized = 0, kInitializing = 1, kInitialized = 2 };

  static void RunScheduledWork(const void* body);

  ObjectPool<TimerList::Node, kTimerPoolSize> mTimerPool;
  TimerList mTimerList;
  bool mHandlingTimerComplete = false;
  LayerState mLayerState = kNotInitialized;
};

}  // namespace System
}  // namespace chip
