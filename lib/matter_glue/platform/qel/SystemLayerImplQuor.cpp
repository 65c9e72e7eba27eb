#include <lib/support/CodeUtils.h>
#include <platform/CHIPDeviceLayer.h>
#include <platform/qel/SystemLayerImplQuor.h>

#include <cstring>

namespace chip {

namespace DeviceLayer {

namespace {
System::LayerImplQuor gSystemLayer;
}  // namespace

System::Layer& SystemLayer() { return gSystemLayer; }

}  // namespace DeviceLayer

namespace System {

namespace {

Clock::Timestamp Now() { return SystemClock().GetMonotonicTimestamp(); }

// What a scheduled work item's event carries.
struct ScheduledWork {
  LayerImplQuor* layer;
  TimerList::Node* node;
};
static_assert(sizeof(ScheduledWork) <= DeviceLayer::LambdaBridge::kBodySize);

}  // namespace

CHIP_ERROR LayerImplQuor::Init() {
  VerifyOrReturnError(mLayerState == kNotInitialized, CHIP_ERROR_INCORRECT_STATE);
  mLayerState = kInitializing;
  // lwIP's error texts need no registration here: the stack prints codes.
  mLayerState = kInitialized;
  return CHIP_NO_ERROR;
}

void LayerImplQuor::Shutdown() {
  if (mLayerState == kInitialized) mLayerState = kNotInitialized;
}

CHIP_ERROR LayerImplQuor::StartTimer(Clock::Timeout delay, TimerCompleteCallback callback, void* appState) {
  assertChipStackLockedByCurrentThread();
  VerifyOrReturnError(mLayerState == kInitialized, CHIP_ERROR_INCORRECT_STATE);
  CancelTimer(callback, appState);
  TimerList::Node* node = mTimerPool.CreateObject(this, Now() + Clock::Milliseconds64(delay.count()), callback, appState);
  VerifyOrReturnError(node != nullptr, CHIP_ERROR_NO_MEMORY);
  // While timers run, HandlePlatformTimer restarts the platform timer when it is done.
  if (mTimerList.Add(node) == node && !mHandlingTimerComplete) return StartPlatformTimer(delay);
  return CHIP_NO_ERROR;
}

CHIP_ERROR LayerImplQuor::ExtendTimerTo(Clock::Timeout delay, TimerCompleteCallback callback, void* appState) {
  VerifyOrReturnError(delay.count() > 0, CHIP_ERROR_INVALID_ARGUMENT);
  assertChipStackLockedByCurrentThread();
  if (GetRemainingTime(callback, appState).count() < delay.count()) return StartTimer(delay, callback, appState);
  return CHIP_NO_ERROR;
}

void LayerImplQuor::CancelTimer(TimerCompleteCallback callback, void* appState) {
  assertChipStackLockedByCurrentThread();
  if (mLayerState != kInitialized) return;
  TimerList::Node* node = mTimerList.Remove(callback, appState);
  if (node != nullptr) mTimerPool.ReleaseObject(node);
}

bool LayerImplQuor::IsTimerActive(TimerCompleteCallback callback, void* appState) {
  return GetRemainingTime(callback, appState).count() > 0;
}

Clock::Timeout LayerImplQuor::GetRemainingTime(TimerCompleteCallback callback, void* appState) {
  return mTimerList.GetRemainingTime(callback, appState, Now());
}

void LayerImplQuor::RunScheduledWork(const void* body) {
  ScheduledWork work;
  std::memcpy(&work, body, sizeof work);
  const TimerCompleteCallback callback = work.node->GetCallback();
  void* const appState = work.node->GetAppState();
  work.layer->mTimerPool.ReleaseObject(work.node);
  callback(work.layer, appState);
}

CHIP_ERROR LayerImplQuor::ScheduleWork(TimerCompleteCallback callback, void* appState) {
  assertChipStackLockedByCurrentThread();
  VerifyOrReturnError(mLayerState == kInitialized, CHIP_ERROR_INCORRECT_STATE);
  // A node from the timers' pool, never in their list: it counts against the 32, and
  // CancelTimer cannot reach it.
  TimerList::Node* node = mTimerPool.CreateObject(this, Now(), callback, appState);
  VerifyOrReturnError(node != nullptr, CHIP_ERROR_NO_MEMORY);
  DeviceLayer::ChipDeviceEvent event{};
  event.Type = DeviceLayer::DeviceEventType::kChipLambdaEvent;
  event.LambdaEvent.proxy = RunScheduledWork;
  const ScheduledWork work{this, node};
  std::memcpy(event.LambdaEvent.body, &work, sizeof work);
  const CHIP_ERROR err = DeviceLayer::PlatformMgr().PostEvent(&event);
  if (err != CHIP_NO_ERROR) mTimerPool.ReleaseObject(node);
  return err;
}

CHIP_ERROR LayerImplQuor::HandlePlatformTimer() {
  VerifyOrReturnError(mLayerState == kInitialized, CHIP_ERROR_INCORRECT_STATE);
  // Timers due within the next millisecond run now rather than a wake-up later.
  const Clock::Timestamp limit = Now() + Clock::Milliseconds64(1);
  // At most a pool's worth per wake-up, so timers that restart themselves at 0 ms cannot hold
  // the loop; the rest run right after the queue has been looked at.
  for (size_t i = 0; i < kTimerPoolSize; ++i) {
    TimerList::Node* node = mTimerList.PopIfEarlier(limit);
    if (node == nullptr) break;
    const TimerCompleteCallback callback = node->GetCallback();
    void* const appState = node->GetAppState();
    mHandlingTimerComplete = true;
    mTimerPool.ReleaseObject(node);
    callback(this, appState);
    mHandlingTimerComplete = false;
  }
  if (const TimerList::Node* earliest = mTimerList.Earliest()) {
    const Clock::Timestamp now = Now();
    const uint64_t left = earliest->AwakenTime().count() > now.count() ? (earliest->AwakenTime() - now).count() : 0;
    return StartPlatformTimer(Clock::Timeout(left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left)));
  }
  return CHIP_NO_ERROR;
}

CHIP_ERROR LayerImplQuor::StartPlatformTimer(Clock::Timeout delay) {
  VerifyOrReturnError(mLayerState == kInitialized, CHIP_ERROR_INCORRECT_STATE);
  return DeviceLayer::PlatformEventing::StartTimer(*this, delay);
}

}  // namespace System
}  // namespace chip
