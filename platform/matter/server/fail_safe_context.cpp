/*
 * Drives the fail-safe's arm, disarm and expiry paths around one system-layer timer, keyed by
 * HandleExpiry and this. Arming starts the timer, and only a first arm clears the flags and
 * records the fabric. Expiry, whether by timer or forced, copies the state into an event, clears
 * it, reverts pending fabric data and then posts the event.
 */
#include <app/FailSafeContext.h>
#include <platform/CHIPDeviceLayer.h>
#include <lib/support/logging/CHIPLogging.h>

namespace chip {
namespace app {

CHIP_ERROR FailSafeContext::ArmFailSafe(FabricIndex accessingFabricIndex, System::Clock::Seconds16 expiryLength) {
  // A zero length expires an armed fail-safe at once and does nothing otherwise.
  if (expiryLength.count() == 0) {
    if (mFailSafeArmed) ForceFailSafeTimerExpiry();
    return CHIP_NO_ERROR;
  }
  const CHIP_ERROR error = DeviceLayer::SystemLayer().StartTimer(
      System::Clock::Timeout(static_cast<uint32_t>(expiryLength.count()) * 1000u), HandleExpiry, this);
  if (error != CHIP_NO_ERROR) return error;
  // A re-arm keeps the fabric index and command flags.
  if (!mFailSafeArmed) {
    Reset();
    mFailSafeArmed = true;
    mFabricIndex = accessingFabricIndex;
  }
  return CHIP_NO_ERROR;
}

void FailSafeContext::DisarmFailSafe() {
  DeviceLayer::SystemLayer().CancelTimer(HandleExpiry, this);
  Reset();
}

void FailSafeContext::ForceFailSafeTimerExpiry() {
  if (!mFailSafeArmed) return;
  DeviceLayer::SystemLayer().CancelTimer(HandleExpiry, this);
  Expire();
}

void FailSafeContext::HandleExpiry(System::Layer*, void* appState) { static_cast<FailSafeContext*>(appState)->Expire(); }

void FailSafeContext::Expire() {
  DeviceLayer::ChipDeviceEvent event{};
  event.Type = DeviceLayer::DeviceEventType::kFailSafeTimerExpired;
  // These fields are copied before Reset clears them.
  event.FailSafeTimerExpired.fabricIndex = mFabricIndex;
  event.FailSafeTimerExpired.addNocCommandHasBeenInvoked = mAddNocCommandHasBeenInvoked;
  event.FailSafeTimerExpired.updateNocCommandHasBeenInvoked = mUpdateNocCommandHasBeenInvoked;
  ChipLogProgress(FailSafe, "Fail-safe timer expired");
  Reset();
  // Without a fabric table, only the event is posted.
  if (mFabricTable != nullptr) mFabricTable->RevertPendingFabricData();
  DeviceLayer::PlatformMgr().PostEventOrDie(&event);
}

void FailSafeContext::Reset() {
  mFailSafeArmed = false;
  mFabricIndex = kUndefinedFabricIndex;
  mAddNocCommandHasBeenInvoked = false;
  mUpdateNocCommandHasBeenInvoked = false;
  mAddTrustedRootCertHasBeenInvoked = false;
  mIsCsrRequestForUpdateNoc = false;
}

}  // namespace app
}  // namespace chip
