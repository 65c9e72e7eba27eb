#pragma once
// The device's side of PASE, Matter's passcode-authenticated session establishment: the
// commissioner sends PBKDFParamRequest, Pake1 and Pake3; the device answers PBKDFParamResponse
// and Pake2, as SPAKE2+ verifier with the stored w0 and L. Messages are the protocol's TLV
// structures (the secure-channel message layer around them is not part of this seam). Every
// field is checked; a malformed or out-of-order message fails the exchange, which then waits
// for a new PBKDFParamRequest.
#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>

#include <cstdint>

namespace chip {

constexpr char kSpake2pContextPrefix[] = "CHIP PAKE V1 Commissioning";
inline constexpr size_t kPBKDFParamRandomNumberSize = 32;
// Room for the largest message either side sends.
inline constexpr size_t kMaxPASEMessageSize = 192;
constexpr char kSessionKeysInfo[] = "SessionKeys";
inline constexpr size_t kAttestationChallengeSize = 16;

// I2R key, R2I key and attestation challenge (16 bytes each) from SPAKE2+'s shared secret Ke.
CHIP_ERROR DeriveSessionKeys(const ByteSpan& ke, uint8_t (&keys)[3 * kAttestationChallengeSize]);

class PASESession {
 public:
  ~PASESession() { Clear(); }

  // Ready for a commissioner that knows the passcode behind `verifier`.
  CHIP_ERROR WaitForPairing(const Crypto::Spake2pVerifier& verifier, uint32_t pbkdf2IterCount, const ByteSpan& salt,
                            uint16_t mySessionId);
  CHIP_ERROR HandlePBKDFParamRequest(const ByteSpan& request, MutableByteSpan& response);
  CHIP_ERROR HandlePake1(const ByteSpan& pake1, MutableByteSpan& pake2);
  // CHIP_NO_ERROR: the session is established. A wrong passcode is
  // CHIP_ERROR_INTEGRITY_CHECK_FAILED.
  CHIP_ERROR HandlePake3(const ByteSpan& pake3);

  bool IsWaiting() const { return mState != State::kIdle; }
  bool IsEstablished() const { return mState == State::kEstablished; }
  uint16_t GetPeerSessionId() const { return mPeerSessionId; }
  uint16_t GetLocalSessionId() const { return mLocalSessionId; }
  // The session's attestation challenge, once established (empty before).
  ByteSpan GetAttestationChallenge() const {
    return IsEstablished() ? ByteSpan(mSessionKeys + 2 * kAttestationChallengeSize, kAttestationChallengeSize)
                           : ByteSpan();
  }
  // Back to waiting for a PBKDFParamRequest with the same verifier.
  void Restart();
  void Clear();

 private:
  enum class State : uint8_t { kIdle, kWaitParamRequest, kWaitPake1, kWaitPake3, kEstablished };

  State mState = State::kIdle;
  uint8_t mW0[Crypto::kP256_FE_Length] = {};
  uint8_t mL[Crypto::kP256_Point_Length] = {};
  uint32_t mIterations = 0;
  uint8_t mSalt[Crypto::kSpake2p_Max_PBKDF_Salt_Length] = {};
  uint8_t mSaltLength = 0;
  uint16_t mLocalSessionId = 0;
  uint16_t mPeerSessionId = 0;
  uint8_t mSessionKeys[3 * kAttestationChallengeSize] = {};
  Crypto::Hash_SHA256_stream mTranscript;
  Crypto::Spake2p_P256_SHA256_HKDF_HMAC mSpake2p;
};

}  // namespace chip
