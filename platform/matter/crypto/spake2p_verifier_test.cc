// The SPAKE2+ verifier against values computed independently (PBKDF2 from Python's hashlib, the
// point w1 × G from OpenSSL through Python's cryptography package), including the well-known
// test passcode 20202021 with the salt "SPAKE2P Key Salt" and 1000 iterations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/CHIPCryptoPAL.h"
#include "crypto_test_support.h"

namespace {

using namespace chip::Crypto;
using chip_crypto_test::Bytes;
using chip_crypto_test::hex;

// Checks Spake2pVerifier against fixed expected verifiers, against the Matter parameter bounds,
// and against malformed serialized input. serialized() runs Serialize into a 100-byte buffer and
// returns only the bytes it kept. Each case generates a verifier, compares it with the expected
// hex, then deserializes the bytes into a fresh verifier and checks that it serializes back
// unchanged. The bounds test walks iteration counts and salt lengths at each edge and just past
// it. The last test cuts, extends and corrupts a serialized verifier, and gives Serialize a buffer
// one byte short.
Bytes serialized(const Spake2pVerifier& verifier) {
  uint8_t out[100];
  chip::MutableByteSpan span(out);
  EXPECT_EQ(verifier.Serialize(span), CHIP_NO_ERROR);
  return Bytes(out, out + span.size());
}

TEST(ChipCryptoSpake2pTest, VerifierOfAPasscodeIsW0ThenL) {
  const std::string salt_text = "SPAKE2P Key Salt";
  // Bytes 0 to 31: with 100000 iterations, this case runs Generate at the largest salt and
  // iteration count that the bounds test accepts.
  Bytes salt_range(32);
  for (size_t i = 0; i < salt_range.size(); ++i) salt_range[i] = static_cast<uint8_t>(i);
  const struct {
    Bytes salt;
    uint32_t iterations, passcode;
    std::string verifier;
  } cases[] = {
      {Bytes(salt_text.begin(), salt_text.end()), 1000, 20202021,
       "b96170aae803346884724fe9a3b287c30330c2a660375d17bb205a8cf1aecb35"
       "0457f8ab79ee253ab6a8e46bb09e543ae422736de501e3db37d441fe344920d09548e4c18240630c4ff4913c53513839b7c07fcc0627a1b8"
       "573a149fcd1fa466cf"},
      {salt_range, 100000, 12345679,
       "02276f99e593c9a19cc3b52ce72de855871bc5773d5938e5aef2b9245fa0a622"
       "045b503bee5531ecb4044417bbcbce0eef5006eb4b97684e3e9118bce4b3c432f2367749d6eee27dee3b2677fcfd58b9b0ef869c68dc0d26"
       "f4c9c1f0bf4ce27faf"},
  };
  for (const auto& c : cases) {
    Spake2pVerifier verifier;
    ASSERT_EQ(verifier.Generate(c.iterations, chip::ByteSpan(c.salt.data(), c.salt.size()), c.passcode), CHIP_NO_ERROR);
    const Bytes bytes = serialized(verifier);
    EXPECT_EQ(bytes, hex(c.verifier)) << c.passcode;

    Spake2pVerifier restored;
    ASSERT_EQ(restored.Deserialize(chip::ByteSpan(bytes.data(), bytes.size())), CHIP_NO_ERROR);
    // Deserialize followed by Serialize must give the same 97 bytes back.
    EXPECT_EQ(serialized(restored), bytes);
  }
}

TEST(ChipCryptoSpake2pTest, RefusesParametersOutsideTheMatterBounds) {
  // 33 bytes, so each case can cut a span of 15 to 33 bytes, one past the 32-byte maximum.
  const Bytes salt(33, 0x5a);
  const struct {
    uint32_t iterations;
    size_t salt_length;
    bool ok;
  } cases[] = {
      {1000, 16, true}, {999, 16, false}, {100001, 16, false}, {1000, 15, false}, {1000, 32, true}, {1000, 33, false},
  };
  for (const auto& c : cases) {
    Spake2pVerifier verifier;
    EXPECT_EQ(verifier.Generate(c.iterations, chip::ByteSpan(salt.data(), c.salt_length), 20202021),
              c.ok ? CHIP_NO_ERROR : CHIP_ERROR_INVALID_ARGUMENT)
        << c.iterations << " " << c.salt_length;
  }
}

TEST(ChipCryptoSpake2pTest, DeserialisingRefusesWrongLengthsAndPointsOffTheCurve) {
  const std::string salt = "SPAKE2P Key Salt";
  Spake2pVerifier verifier;
  ASSERT_EQ(verifier.Generate(1000, chip::ByteSpan(reinterpret_cast<const uint8_t*>(salt.data()), salt.size()), 1),
            CHIP_NO_ERROR);
  Bytes bytes = serialized(verifier);
  Spake2pVerifier target;
  // One byte short.
  EXPECT_EQ(target.Deserialize(chip::ByteSpan(bytes.data(), 96)), CHIP_ERROR_INVALID_ARGUMENT);
  // One byte too long.
  bytes.push_back(0);
  EXPECT_EQ(target.Deserialize(chip::ByteSpan(bytes.data(), bytes.size())), CHIP_ERROR_INVALID_ARGUMENT);
  // Back to the right length, so only the curve check can refuse the next input.
  bytes.pop_back();
  bytes.back() ^= 0x01;  // L's Y
  EXPECT_EQ(target.Deserialize(chip::ByteSpan(bytes.data(), bytes.size())), CHIP_ERROR_INVALID_ARGUMENT);
  // 96 bytes, one short of what Serialize writes.
  uint8_t small[96];
  chip::MutableByteSpan span(small);
  EXPECT_EQ(verifier.Serialize(span), CHIP_ERROR_BUFFER_TOO_SMALL);
}

}  // namespace
