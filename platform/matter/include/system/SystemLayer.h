#pragma once
// The system layer: timers and work items that run on the stack's thread.
#include <lib/core/CHIPError.h>
#include <system/SystemClock.h>

namespace chip {
namespace System {

class Layer;
using TimerCompleteCallback = void (*)(Layer* layer, void* appState);

class Layer {
 public:
  virtual ~Layer() = default;

  virtual CHIP_ERROR Init() = 0;
  virtual void Shutdown() = 0;
  virtual bool IsInitialized() const = 0;

  // Starts (or restarts) the timer of (callback, appState) to fire after `delay`.
  virtual CHIP_ERROR StartTimer(Clock::Timeout delay, TimerCompleteCallback callback, void* appState) = 0;
  // Restarts the timer only when it would otherwise fire sooner than `delay`.
  virtual CHIP_ERROR ExtendTimerTo(Clock::Timeout delay, TimerCompleteCallback callback, void* appState) = 0;
  virtual void CancelTimer(TimerCompleteCallback callback, void* appState) = 0;
  virtual bool IsTimerActive(TimerCompleteCallback callback, void* appState) = 0;
  virtual Clock::Timeout GetRemainingTime(TimerCompleteCallback callback, void* appState) = 0;
  // Runs callback(layer, appState) on the stack's thread as soon as possible.
  virtual CHIP_ERROR ScheduleWork(TimerCompleteCallback callback, void* appState) = 0;
};

}  // namespace System
}  // namespace chip
