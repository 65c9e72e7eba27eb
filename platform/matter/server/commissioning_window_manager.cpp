/*
 * Opens, runs and closes the window in which a commissioner may set up a PASE session with this
 * device. Both open paths pass a verifier, iteration count and salt to Open. Open checks the
 * timeout range and that no window or armed fail-safe exists, primes the PASE session, and starts
 * a timer whose expiry lands in HandleWindowTimeout. The PBKDF request, Pake1 and Pake3 handlers
 * then drive the session, and each failure counts toward a limit that closes the window. After
 * Pake3 succeeds, the fail-safe is armed and a session-established event is posted;
 * OnCommissioningComplete and OnFailSafeExpired later end or reset the session.
 */
#include <app/FailSafeContext.h>
#include <app/server/CommissioningWindowManager.h>
#include <lib/support/CodeUtils.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <platform/CommissionableDataProvider.h>

namespace chip {

// The basic window takes all its pairing values from the commissionable data provider. Any
// provider or decoding failure returns before Open, so the window state is left unchanged.
CHIP_ERROR CommissioningWindowManager::OpenBasicCommissioningWindow(System::Clock::Seconds32 commissioningTimeout,
                                                                    CommissioningWindowAdvertisement advertisementMode) {
  (void)advertisementMode;  // discovery is the host network's; nothing is advertised here
  DeviceLayer::CommissionableDataProvider* provider = DeviceLayer::GetCommissionableDataProvider();
  VerifyOrReturnError(provider != nullptr, CHIP_ERROR_INCORRECT_STATE);
  uint16_t discriminator = 0;
  uint32_t iterations = 0;
  uint8_t salt[Crypto::kSpake2p_Max_PBKDF_Salt_Length];
  uint8_t serialized[Crypto::kSpake2p_VerifierSerialized_Length];
  MutableByteSpan saltSpan(salt), verifierSpan(serialized);
  size_t verifierLength = 0;
  ReturnErrorOnFailure(provider->GetSetupDiscriminator(discriminator));
  ReturnErrorOnFailure(provider->GetSpake2pIterationCount(iterations));
  ReturnErrorOnFailure(provider->GetSpake2pSalt(saltSpan));
  // The provider reports the verifier's length separately, and only that many bytes are
  // deserialized below.
  ReturnErrorOnFailure(provider->GetSpake2pVerifier(verifierSpan, verifierLength));
  Crypto::Spake2pVerifier verifier;
  ReturnErrorOnFailure(verifier.Deserialize(ByteSpan(serialized, verifierLength)));
  ReturnErrorOnFailure(Open(commissioningTimeout, verifier, iterations, saltSpan, WindowStatus::kBasicWindowOpen));
  // The discriminator is recorded only after Open succeeds, so a failed open keeps the earlier
  // value.
  mDiscriminator = discriminator;
  ChipLogProgress(AppServer, "Commissioning window open for %lu s", static_cast<unsigned long>(commissioningTimeout.count()));
  return CHIP_NO_ERROR;
}

CHIP_ERROR CommissioningWindowManager::OpenEnhancedCommissioningWindow(System::Clock::Seconds32 commissioningTimeout,
                                                                       uint16_t discriminator,
                                                                       const Crypto::Spake2pVerifier& verifier,
                                                                       uint32_t iterations, const ByteSpan& salt,
                                                                       FabricIndex fabricIndex, uint16_t vendorId) {
  // A discriminator has 12 bits: 4095 (0xFFF) is the largest accepted, and 4096 is refused before
  // any state changes.
  VerifyOrReturnError(discriminator <= 0xFFF, CHIP_ERROR_INVALID_ARGUMENT);
  ReturnErrorOnFailure(Open(commissioningTimeout, verifier, iterations, salt, WindowStatus::kEnhancedWindowOpen));
  mDiscriminator = discriminator;
  // Only the enhanced window records who opened it; closing or completing commissioning resets
  // these fields.
  mOpenerFabricIndex = fabricIndex;
  mOpenerVendorId = vendorId;
  return CHIP_NO_ERROR;
}

CHIP_ERROR CommissioningWindowManager::Open(System::Clock::Seconds32 timeout, const Crypto::Spake2pVerifier& verifier,
                                            uint32_t iterations, const ByteSpan& salt, WindowStatus status) {
  // Both bounds are inclusive.
  VerifyOrReturnError(timeout >= MinCommissioningTimeout() && timeout <= MaxCommissioningTimeout(),
                      CHIP_ERROR_INVALID_ARGUMENT);
  VerifyOrReturnError(!IsCommissioningWindowOpen(), CHIP_ERROR_INCORRECT_STATE);
  // A fail-safe that is already armed means a commissioning is under way, so no new window opens.
  // Without a fail-safe context this check is skipped.
  VerifyOrReturnError(mFailSafe == nullptr || !mFailSafe->IsFailSafeArmed(), CHIP_ERROR_INCORRECT_STATE);
  ReturnErrorOnFailure(mPASESession.WaitForPairing(verifier, iterations, salt, mNextSessionId));
  // The timer takes milliseconds, so a 900 s window becomes 900000 ms.
  const CHIP_ERROR error = DeviceLayer::SystemLayer().StartTimer(
      System::Clock::Timeout(timeout.count() * 1000u), HandleWindowTimeout, this);
  if (error != CHIP_NO_ERROR) {
    // If the timer cannot start, the session primed above is cleared, so no pairing can run in a
    // window that never times out.
    mPASESession.Clear();
    return error;
  }
  // The next session id wraps from 0xFFFF to 1 and never becomes 0, so 7 becomes 8 and 65535
  // becomes 1. It advances only after a successful open.
  mNextSessionId = static_cast<uint16_t>(mNextSessionId == 0xFFFF ? 1 : mNextSessionId + 1);
  // The failure count is reset for each new window and nowhere else.
  mFailedAttempts = 0;
  mStatus = status;
  return CHIP_NO_ERROR;
}

void CommissioningWindowManager::CloseCommissioningWindow() {
  // Closing a window that is not open does nothing, and the timer is not cancelled.
  if (!IsCommissioningWindowOpen()) return;
  DeviceLayer::SystemLayer().CancelTimer(HandleWindowTimeout, this);
  mPASESession.Clear();
  mStatus = WindowStatus::kWindowNotOpen;
  mOpenerFabricIndex = kUndefinedFabricIndex;
  mOpenerVendorId = 0;
  ChipLogProgress(AppServer, "Commissioning window closed");
}

// appState is the manager that Open registered with the timer.
void CommissioningWindowManager::HandleWindowTimeout(System::Layer*, void* appState) {
  auto* self = static_cast<CommissioningWindowManager*>(appState);
  ChipLogProgress(AppServer, "Commissioning window timed out");
  // A commissioning under way keeps its PASE session until its fail-safe ends.
  if (self->mPASESession.IsEstablished()) {
    // Only the status changes here. The established session and the opener fields stay until
    // OnCommissioningComplete or OnFailSafeExpired clear them.
    self->mStatus = WindowStatus::kWindowNotOpen;
    return;
  }
  self->CloseCommissioningWindow();
}

CHIP_ERROR CommissioningWindowManager::HandlePBKDFParamRequest(const ByteSpan& request, MutableByteSpan& response) {
  // Requests are refused once a session is established, so a new request cannot replace it;
  // Restart discards any half-finished exchange.
  VerifyOrReturnError(IsCommissioningWindowOpen() && !mPASESession.IsEstablished(), CHIP_ERROR_INCORRECT_STATE);
  // A new request starts the exchange again.
  mPASESession.Restart();
  const CHIP_ERROR error = mPASESession.HandlePBKDFParamRequest(request, response);
  if (error != CHIP_NO_ERROR) HandleFailedAttempt(error);
  return error;
}

CHIP_ERROR CommissioningWindowManager::HandlePake1(const ByteSpan& pake1, MutableByteSpan& pake2) {
  // Unlike the PBKDF step, Pake1 and Pake3 only check that the window is open.
  VerifyOrReturnError(IsCommissioningWindowOpen(), CHIP_ERROR_INCORRECT_STATE);
  const CHIP_ERROR error = mPASESession.HandlePake1(pake1, pake2);
  if (error != CHIP_NO_ERROR) HandleFailedAttempt(error);
  return error;
}

CHIP_ERROR CommissioningWindowManager::HandlePake3(const ByteSpan& pake3) {
  VerifyOrReturnError(IsCommissioningWindowOpen(), CHIP_ERROR_INCORRECT_STATE);
  const CHIP_ERROR error = mPASESession.HandlePake3(pake3);
  if (error != CHIP_NO_ERROR) {
    HandleFailedAttempt(error);
    return error;
  }
  ChipLogProgress(AppServer, "PASE session established");
  // The fail-safe is armed only if it is not armed already, with no fabric yet. If arming fails,
  // this is only logged, and the established session still returns success.
  if (mFailSafe != nullptr && !mFailSafe->IsFailSafeArmed()) {
    const CHIP_ERROR armed = mFailSafe->ArmFailSafe(kUndefinedFabricIndex, System::Clock::Seconds16(kPaseFailSafeSeconds));
    if (armed != CHIP_NO_ERROR) {
      ChipLogError(AppServer, "Fail-safe not armed: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(armed.AsInteger()));
    }
  }
  // PASE runs before any operational credentials exist, so the event carries no peer node and no
  // fabric; the local session id identifies the session.
  DeviceLayer::ChipDeviceEvent event{};
  event.Type = DeviceLayer::DeviceEventType::kSecureSessionEstablished;
  event.SessionEstablished.PeerNodeId = 0;
  event.SessionEstablished.FabricIndex = kUndefinedFabricIndex;
  event.SessionEstablished.SessionType = static_cast<uint8_t>(DeviceLayer::SecureSessionType::kPASE);
  event.SessionEstablished.LocalSessionId = mPASESession.GetLocalSessionId();
  DeviceLayer::PlatformMgr().PostEventOrDie(&event);
  return CHIP_NO_ERROR;
}

// A failure in any of the three PASE steps counts here. Reaching kMaxFailedCommissioningAttempts
// closes the window, which also clears the session.
void CommissioningWindowManager::HandleFailedAttempt(CHIP_ERROR error) {
  ChipLogError(AppServer, "PASE attempt failed: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(error.AsInteger()));
  if (++mFailedAttempts >= kMaxFailedCommissioningAttempts) {
    ChipLogError(AppServer, "Too many failed PASE attempts");
    CloseCommissioningWindow();
  }
}

// This clears the session and opener fields whatever the window state is, including after a
// timeout.
void CommissioningWindowManager::OnCommissioningComplete() {
  mPASESession.Clear();
  mStatus = WindowStatus::kWindowNotOpen;  // so that Close does the rest even after a timeout
  DeviceLayer::SystemLayer().CancelTimer(HandleWindowTimeout, this);
  mOpenerFabricIndex = kUndefinedFabricIndex;
  mOpenerVendorId = 0;
}

// This acts only on an established session. If the window is still open, the session restarts so
// the same window can serve another commissioner; if the window has timed out, the session is
// cleared.
void CommissioningWindowManager::OnFailSafeExpired() {
  if (!mPASESession.IsEstablished()) return;
  if (IsCommissioningWindowOpen()) {
    mPASESession.Restart();
  } else {
    mPASESession.Clear();
  }
}

}  // namespace chip
