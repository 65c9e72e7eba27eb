// SPAKE2+ between our prover and verifier: the same passcode gives the same key and both
// confirmations pass; another passcode fails the confirmation on both sides; points off the
// curve and calls out of order are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/CHIPCryptoPAL.h"
#include "crypto_test_support.h"

namespace {

using namespace chip::Crypto;
using chip::ByteSpan;
using chip::MutableByteSpan;
using chip_crypto_test::text;

// Runs full SPAKE2+ exchanges between a prover and a device and checks what each side ends with.
// Exchange builds the device from the verifier (w0, L) of passcode 20202021 and the prover from
// the w0 and w1 of the passcode it is given. It then makes the calls in protocol order: Init,
// Begin, prover round one, device rounds one and two, prover round two, both KeyConfirm and both
// GetKeys. The second test drives a lone device through a call before Init, a tampered point, a
// short point and a confirmation before round two.
const auto kSalt = text("SPAKE2P Key Salt");
constexpr uint8_t kContext[32] = {1, 2, 3};

struct Outcome {
  CHIP_ERROR proverConfirms, verifierConfirms;
  bool sameKey;
};

// Every step uses EXPECT, not ASSERT, because gtest's ASSERT only works in void functions; a
// failed step is recorded and the exchange still runs to the end.
Outcome Exchange(uint32_t proverPasscode) {
  Spake2pVerifier verifier;
  EXPECT_EQ(verifier.Generate(1000, ByteSpan(kSalt.data(), kSalt.size()), 20202021), CHIP_NO_ERROR);
  uint8_t w0[32], w1[32];
  EXPECT_EQ(Spake2p_P256_SHA256_HKDF_HMAC::ComputeW0W1(1000, ByteSpan(kSalt.data(), kSalt.size()), proverPasscode, w0, w1),
            CHIP_NO_ERROR);
  Spake2p_P256_SHA256_HKDF_HMAC prover, device;
  EXPECT_EQ(prover.Init(kContext, sizeof kContext), CHIP_NO_ERROR);
  EXPECT_EQ(device.Init(kContext, sizeof kContext), CHIP_NO_ERROR);
  EXPECT_EQ(prover.BeginProver(w0, 32, w1, 32), CHIP_NO_ERROR);
  EXPECT_EQ(device.BeginVerifier(verifier.mW0, 32, verifier.mL, 65), CHIP_NO_ERROR);
  uint8_t X[65], Y[65], cA[32], cB[32];
  size_t x = sizeof X, y = sizeof Y, a = sizeof cA, b = sizeof cB;
  // The prover's round one has no input and writes its 65-byte point X; each length starts as its
  // buffer's size and receives the count of bytes written.
  EXPECT_EQ(prover.ComputeRoundOne(nullptr, 0, X, &x), CHIP_NO_ERROR);
  EXPECT_EQ(device.ComputeRoundOne(X, x, Y, &y), CHIP_NO_ERROR);
  // The device runs round two on X before the prover sees Y, which gives the device's confirmation
  // cB.
  EXPECT_EQ(device.ComputeRoundTwo(X, x, cB, &b), CHIP_NO_ERROR);
  EXPECT_EQ(prover.ComputeRoundTwo(Y, y, cA, &a), CHIP_NO_ERROR);
  Outcome outcome{prover.KeyConfirm(cB, b), device.KeyConfirm(cA, a), false};
  uint8_t k1[16], k2[16];
  MutableByteSpan s1(k1), s2(k2);
  // sameKey stays false unless both GetKeys calls succeed and their 16 bytes match.
  if (prover.GetKeys(s1) == CHIP_NO_ERROR && device.GetKeys(s2) == CHIP_NO_ERROR) outcome.sameKey = memcmp(k1, k2, 16) == 0;
  return outcome;
}

TEST(Spake2p, TheRightPasscodeAgreesOnAKeyAndAWrongOneFailsBothConfirmations) {
  const Outcome right = Exchange(20202021);
  EXPECT_EQ(right.proverConfirms, CHIP_NO_ERROR);
  EXPECT_EQ(right.verifierConfirms, CHIP_NO_ERROR);
  EXPECT_TRUE(right.sameKey);
  // This is one more than the verifier's passcode, so the prover derives another w0 and w1 and
  // each side refuses the other's confirmation.
  const Outcome wrong = Exchange(20202022);
  EXPECT_EQ(wrong.proverConfirms, CHIP_ERROR_INTEGRITY_CHECK_FAILED);
  EXPECT_EQ(wrong.verifierConfirms, CHIP_ERROR_INTEGRITY_CHECK_FAILED);
}

TEST(Spake2p, PointsOffTheCurveAndStepsOutOfOrderAreRefused) {
  Spake2pVerifier verifier;
  ASSERT_EQ(verifier.Generate(1000, ByteSpan(kSalt.data(), kSalt.size()), 20202021), CHIP_NO_ERROR);
  Spake2p_P256_SHA256_HKDF_HMAC device;
  uint8_t out[65];
  size_t length = sizeof out;
  EXPECT_EQ(device.ComputeRoundOne(verifier.mL, 65, out, &length), CHIP_ERROR_INCORRECT_STATE);
  ASSERT_EQ(device.Init(kContext, sizeof kContext), CHIP_NO_ERROR);
  ASSERT_EQ(device.BeginVerifier(verifier.mW0, 32, verifier.mL, 65), CHIP_NO_ERROR);
  uint8_t offCurve[65];
  memcpy(offCurve, verifier.mL, 65);
  // Flipping the low bit of the last byte changes L's Y, which the test expects to put the point
  // off the curve.
  offCurve[64] ^= 1;
  EXPECT_EQ(device.ComputeRoundOne(offCurve, 65, out, &length), CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(device.ComputeRoundOne(verifier.mL, 64, out, &length), CHIP_ERROR_INVALID_ARGUMENT);
  uint8_t confirmation[32] = {};
  EXPECT_EQ(device.KeyConfirm(confirmation, sizeof confirmation), CHIP_ERROR_INCORRECT_STATE);
}

}  // namespace
