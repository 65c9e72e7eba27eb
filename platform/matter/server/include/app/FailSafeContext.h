#pragma once
// The commissioning fail-safe: armed by a commissioner (General Commissioning's ArmFailSafe) for
// at most a few minutes, during which operational credentials may be added or changed. It
// ends either by CommissioningComplete, which keeps what was done, or by expiry, which reverts
// the fabric table's pending state and posts kFailSafeTimerExpired (0x8010). Its timer runs on
// the system layer; all calls on the Matter thread with the stack lock held.
#include <credentials/FabricTable.h>
#include <lib/core/CHIPError.h>
#include <system/SystemClock.h>
#include <system/SystemLayer.h>

namespace chip {
namespace app {

class FailSafeContext {
 public:
  // Where expiry reverts pending credentials (set by the server).
  void SetFabricTable(FabricTable* fabricTable) { mFabricTable = fabricTable; }

  // Arms, or re-arms with a new length, the fail-safe for `accessingFabricIndex` (undefined over
  // PASE before a fabric exists). A length of 0 expires it at once.
  CHIP_ERROR ArmFailSafe(FabricIndex accessingFabricIndex, System::Clock::Seconds16 expiryLength);
  // Ends it, keeping what was done (the commissioning completed).
  void DisarmFailSafe();
  // Ends it as an expiry would: pending state reverted, kFailSafeTimerExpired posted.
  void ForceFailSafeTimerExpiry();

  bool IsFailSafeArmed() const { return mFailSafeArmed; }
  bool IsFailSafeArmed(FabricIndex accessingFabricIndex) const {
    return mFailSafeArmed && mFabricIndex == accessingFabricIndex;
  }
  FabricIndex GetFabricIndex() const { return mFabricIndex; }

  bool AddNocCommandHasBeenInvoked() const { return mAddNocCommandHasBeenInvoked; }
  bool UpdateNocCommandHasBeenInvoked() const { return mUpdateNocCommandHasBeenInvoked; }
  bool AddTrustedRootCertHasBeenInvoked() const { return mAddTrustedRootCertHasBeenInvoked; }
  bool NocCommandHasBeenInvoked() const { return mAddNocCommandHasBeenInvoked || mUpdateNocCommandHasBeenInvoked; }
  bool IsCsrRequestForUpdateNoc() const { return mIsCsrRequestForUpdateNoc; }
  void SetAddNocCommandInvoked(FabricIndex nocFabricIndex) {
    mAddNocCommandHasBeenInvoked = true;
    mFabricIndex = nocFabricIndex;
  }
  void SetUpdateNocCommandInvoked() { mUpdateNocCommandHasBeenInvoked = true; }
  void SetAddTrustedRootCertInvoked() { mAddTrustedRootCertHasBeenInvoked = true; }
  void SetCsrRequestForUpdateNoc(bool isForUpdateNoc) { mIsCsrRequestForUpdateNoc = isForUpdateNoc; }

 private:
  static void HandleExpiry(System::Layer* layer, void* appState);
  void Expire();
  void Reset();

  FabricTable* mFabricTable = nullptr;
  FabricIndex mFabricIndex = kUndefinedFabricIndex;
  bool mFailSafeArmed = false;
  bool mAddNocCommandHasBeenInvoked = false;
  bool mUpdateNocCommandHasBeenInvoked = false;
  bool mAddTrustedRootCertHasBeenInvoked = false;
  bool mIsCsrRequestForUpdateNoc = false;
};

}  // namespace app
}  // namespace chip
