/*
 * Runs the stack's event loop on a Quor thread. `_InitChipStack` records the calling thread as the
 * loop's thread, creates the stack mutex and a queue of `ChipDeviceEvent`s, draws from the random
 * generator once, and then initialises the system layer and the installed configuration and
 * connectivity managers, in that order, so managers must be installed before it runs. Other
 * threads hand events to the loop through `_PostEvent`. `_RunEventLoop` holds the stack lock while
 * it dispatches and releases it only while it blocks on the queue. Its wait is bounded by the
 * single platform timer that `_StartChipTimer` arms.
 */
#include <crypto/CHIPCryptoPAL.h>
#include <lib/support/CodeUtils.h>
#include <platform/CHIPDeviceLayer.h>
#include <platform/qel/GenericPlatformManagerImplQuor.h>
#include <platform/qel/PlatformManagerImpl.h>
#include <platform/qel/SystemLayerImplQuor.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"

namespace chip {
namespace DeviceLayer {
namespace Internal {

template <class ImplClass>
CHIP_ERROR GenericPlatformManagerImpl_Quor<ImplClass>::_InitChipStack() {
  vTaskSetTimeOutState(&mNextTimerBaseTime);
  mNextTimerDurationTicks = 0;
  mChipTimerActive = false;
  // The thread that calls init becomes the event-loop thread. `_StartChipTimer` compares against
  // it.
  mEventLoopTask = quor_thread_get_current();
  // A second init reuses the existing lock and queue. Resetting the queue drops any events still
  // waiting in it.
  if (mChipStackLock == nullptr) mChipStackLock = quor_mutex_alloc(QuorMutexTypeNormal);
  if (mChipEventQueue != nullptr) {
    quor_message_queue_reset(mChipEventQueue);
  } else {
    mChipEventQueue = quor_message_queue_alloc(kChipEventQueueSize, sizeof(ChipDeviceEvent));
  }
  // Cleared so that `_RunEventLoop`'s compare-exchange can start the loop.
  mShouldRunEventLoop.store(false);

  // The stack's error formatters: names come from chip::ErrorName, nothing to register.
  // Entropy: the random generator seeds itself from the hardware layer on first use; drawing
  // once here makes a source that fails show at start, not in the first key generation.
  uint8_t probe[8];
  CHIP_ERROR err = Crypto::DRBG_get_bytes(probe, sizeof probe);
  if (err != CHIP_NO_ERROR) {
    ChipLogError(DeviceLayer, "Entropy initialization failed: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(err.AsInteger()));
    return err;
  }
  err = SystemLayer().Init();
  if (err != CHIP_NO_ERROR) {
    ChipLogError(DeviceLayer, "SystemLayer initialization failed: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(err.AsInteger()));
    return err;
  }
  if (ConfigurationManager* configuration = ConfigurationMgrIfInstalled()) {
    err = configuration->Init();
    if (err != CHIP_NO_ERROR) {
      ChipLogError(DeviceLayer, "Configuration Manager initialization failed: %" CHIP_ERROR_FORMAT,
                   static_cast<unsigned long>(err.AsInteger()));
      return err;
    }
  }
  if (ConnectivityManager* connectivity = ConnectivityMgrIfInstalled()) {
    err = connectivity->Init();
    if (err != CHIP_NO_ERROR) {
      ChipLogError(DeviceLayer, "Connectivity Manager initialization failed: %" CHIP_ERROR_FORMAT,
                   static_cast<unsigned long>(err.AsInteger()));
      return err;
    }
  }
  return CHIP_NO_ERROR;
}

template <class ImplClass>
void GenericPlatformManagerImpl_Quor<ImplClass>::_LockChipStack() {
  quor_check(quor_mutex_acquire(mChipStackLock, QuorWaitForever) == QuorStatusOk);
}

template <class ImplClass>
void GenericPlatformManagerImpl_Quor<ImplClass>::_UnlockChipStack() {
  quor_check(quor_mutex_release(mChipStackLock) == QuorStatusOk);
}

template <class ImplClass>
bool GenericPlatformManagerImpl_Quor<ImplClass>::_IsChipStackLockedByCurrentThread() const {
  // Before the stack has a thread and a lock there is nothing to race with.
  if (mEventLoopTask == nullptr || mChipStackLock == nullptr) return true;
  return quor_mutex_get_owner(mChipStackLock) == quor_thread_get_current_id();
}

template <class ImplClass>
CHIP_ERROR GenericPlatformManagerImpl_Quor<ImplClass>::_PostEvent(const ChipDeviceEvent* event) {
  if (mChipEventQueue == nullptr) return CHIP_ERROR_INTERNAL;
  const QuorStatus status = quor_message_queue_put(mChipEventQueue, event, 1);
  if (status != QuorStatusOk) {
    ChipLogError(DeviceLayer, "Failed to post event to CHIP Platform event queue");
    // The Quor status number is carried in an OS error.
    return CHIP_ERROR_OS(static_cast<uint32_t>(status));
  }
  return CHIP_NO_ERROR;
}

template <class ImplClass>
void GenericPlatformManagerImpl_Quor<ImplClass>::_RunEventLoop() {
  _LockChipStack();
  bool expected = false;
  // Only one loop may run. A second call logs an error and returns without dispatching.
  if (!mShouldRunEventLoop.compare_exchange_strong(expected, true)) {
    ChipLogError(DeviceLayer, "Error trying to run the event loop while it is already running");
    _UnlockChipStack();
    return;
  }
  while (mShouldRunEventLoop.load()) {
    QuorWait wait = QuorWaitForever;
    if (mChipTimerActive) {
      // Once the deadline has passed this returns true. Otherwise it updates
      // `mNextTimerDurationTicks` to the ticks still remaining, which becomes the queue wait.
      if (xTaskCheckForTimeOut(&mNextTimerBaseTime, &mNextTimerDurationTicks) != pdFALSE) {
        mChipTimerActive = false;
        const CHIP_ERROR err = static_cast<System::LayerImplQuor&>(SystemLayer()).HandlePlatformTimer();
        if (err != CHIP_NO_ERROR) {
          ChipLogError(DeviceLayer, "Error handling CHIP timers: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(err.AsInteger()));
        }
        // A wait of 0 means a timer re-armed by the handler is checked again right after the queue
        // is drained.
        wait = 0;
      } else {
        wait = mNextTimerDurationTicks;
      }
    }
    // The lock is released only while blocking on the queue, so other threads such as the Wi-Fi
    // callback can take it.
    _UnlockChipStack();
    ChipDeviceEvent event;
    QuorStatus status = quor_message_queue_get(mChipEventQueue, &event, wait);
    _LockChipStack();
    // Every queued event is dispatched before the timer is looked at again.
    while (status == QuorStatusOk) {
      Impl()->DispatchEvent(&event);
      status = quor_message_queue_get(mChipEventQueue, &event, 0);
    }
  }
  _UnlockChipStack();
}

template <class ImplClass>
CHIP_ERROR GenericPlatformManagerImpl_Quor<ImplClass>::_StartChipTimer(System::Clock::Timeout duration) {
  // There is one platform timer, and each start replaces the earlier deadline.
  mChipTimerActive = true;
  vTaskSetTimeOutState(&mNextTimerBaseTime);
  mNextTimerDurationTicks = quor_ms_to_ticks(duration.count());
  // The loop may be asleep on the queue for longer: an empty event makes it look again.
  if (quor_thread_get_current() != mEventLoopTask) {
    ChipDeviceEvent event{};
    event.Type = DeviceEventType::kNoOp;
    return Impl()->PostEvent(&event);
  }
  return CHIP_NO_ERROR;
}

// Instantiated for this platform's `PlatformManagerImpl`, which these definitions serve.
template class GenericPlatformManagerImpl_Quor<PlatformManagerImpl>;

}  // namespace Internal
}  // namespace DeviceLayer
}  // namespace chip
