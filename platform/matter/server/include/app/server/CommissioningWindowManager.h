#pragma once
// The commissioning window: while it is open, a commissioner may establish a PASE session with
// the node's passcode (basic window: the stored SPAKE2+ verifier of the commissionable data
// provider; enhanced window: a verifier an administrator gave). A PASE session arms a 60 s
// fail-safe and posts kSecureSessionEstablished (0x8018, PASE). The window closes when its time
// runs out, when commissioning completes, on request, or after 20 failed PASE attempts.
// All calls on the Matter thread with the stack lock held.
#include <credentials/FabricTable.h>
#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CHIPError.h>
#include <protocols/secure_channel/PASESession.h>
#include <system/SystemClock.h>
#include <system/SystemLayer.h>

#include <cstdint>

namespace chip {

enum class CommissioningWindowAdvertisement : uint8_t {
  kAllSupported = 0,
  kDnssdOnly = 1,
};

namespace app {
class FailSafeContext;
}

class CommissioningWindowManager {
 public:
  // Administrator Commissioning's WindowStatus.
  enum class WindowStatus : uint8_t { kWindowNotOpen = 0, kEnhancedWindowOpen = 1, kBasicWindowOpen = 2 };

  static constexpr System::Clock::Seconds32 MaxCommissioningTimeout() { return System::Clock::Seconds32(900); }
  static constexpr System::Clock::Seconds32 MinCommissioningTimeout() { return System::Clock::Seconds32(180); }
  static constexpr uint8_t kMaxFailedCommissioningAttempts = 20;
  // The fail-safe a PASE session arms, in seconds.
  enum : uint16_t { kPaseFailSafeSeconds = 60 };

  void Init(app::FailSafeContext* failSafe) { mFailSafe = failSafe; }

  // Reads discriminator, iterations, salt and verifier from the commissionable data provider.
  // CHIP_ERROR_INVALID_ARGUMENT for a timeout outside 180-900 s; CHIP_ERROR_INCORRECT_STATE
  // while a window is open or a fail-safe armed.
  CHIP_ERROR OpenBasicCommissioningWindow(
      System::Clock::Seconds32 commissioningTimeout = MaxCommissioningTimeout(),
      CommissioningWindowAdvertisement advertisementMode = CommissioningWindowAdvertisement::kAllSupported);
  CHIP_ERROR OpenEnhancedCommissioningWindow(System::Clock::Seconds32 commissioningTimeout, uint16_t discriminator,
                                             const Crypto::Spake2pVerifier& verifier, uint32_t iterations,
                                             const ByteSpan& salt, FabricIndex fabricIndex, uint16_t vendorId);
  void CloseCommissioningWindow();

  bool IsCommissioningWindowOpen() const { return mStatus != WindowStatus::kWindowNotOpen; }
  WindowStatus CommissioningWindowStatusForCluster() const { return mStatus; }
  uint16_t GetDiscriminator() const { return mDiscriminator; }
  // Who opened an enhanced window (kUndefinedFabricIndex otherwise).
  FabricIndex GetOpenerFabricIndex() const { return mOpenerFabricIndex; }
  uint16_t GetOpenerVendorId() const { return mOpenerVendorId; }
  bool HasPASESession() const { return mPASESession.IsEstablished(); }
  ByteSpan GetPASEAttestationChallenge() const { return mPASESession.GetAttestationChallenge(); }

  // The messages a commissioner sends while the window is open (PASESession.h).
  CHIP_ERROR HandlePBKDFParamRequest(const ByteSpan& request, MutableByteSpan& response);
  CHIP_ERROR HandlePake1(const ByteSpan& pake1, MutableByteSpan& pake2);
  CHIP_ERROR HandlePake3(const ByteSpan& pake3);

  // From the server: commissioning completed (closes the window) or the fail-safe expired
  // (the PASE session ends; the window stays open if its time is not up).
  void OnCommissioningComplete();
  void OnFailSafeExpired();

 private:
  CHIP_ERROR Open(System::Clock::Seconds32 timeout, const Crypto::Spake2pVerifier& verifier, uint32_t iterations,
                  const ByteSpan& salt, WindowStatus status);
  void HandleFailedAttempt(CHIP_ERROR error);
  static void HandleWindowTimeout(System::Layer* layer, void* appState);

  app::FailSafeContext* mFailSafe = nullptr;
  PASESession mPASESession;
  WindowStatus mStatus = WindowStatus::kWindowNotOpen;
  uint16_t mDiscriminator = 0;
  uint8_t mFailedAttempts = 0;
  uint16_t mNextSessionId = 1;
  FabricIndex mOpenerFabricIndex = kUndefinedFabricIndex;
  uint16_t mOpenerVendorId = 0;
};

}  // namespace chip
