// The SPAKE2+ verifier (w0, L) of a setup passcode, as Matter commissioning derives it:
// w0s || w1s = PBKDF2-HMAC-SHA-256(passcode as 4 bytes little-endian, salt, iterations, 80 bytes),
// w0 = w0s mod n, w1 = w1s mod n, L = w1 × G.
#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "crypto_internal.h"
#include "mbedtls/bignum.h"
#include "mbedtls/platform_util.h"

namespace chip {
namespace Crypto {

namespace {

// Wiped when it goes: w0s, w1s and the scalars are as secret as the passcode.
struct Secrets {
  // Derives the SPAKE2+ verifier of a setup passcode, and moves it to and from its serialized
  // form. ComputeWS checks the PBKDF2 bounds and runs PBKDF2-HMAC-SHA-256 over the passcode's four
  // little-endian bytes. Generate reduces both halves of that output mod the P-256 order n, keeps
  // w0 in mW0 and writes L = w1 × G into mL as an uncompressed point. Serialize writes mW0 then
  // mL, and Deserialize takes that layout back after checking that L lies on the curve. Secrets
  // holds one Generate call's intermediate values and releases them at scope exit, on error
  // returns too.
  Secrets() {
    mbedtls_mpi_init(&w0);
    mbedtls_mpi_init(&w1);
    mbedtls_ecp_point_init(&L);
  }
  ~Secrets() {
    mbedtls_platform_zeroize(ws, sizeof ws);
    mbedtls_mpi_free(&w0);
    mbedtls_mpi_free(&w1);
    mbedtls_ecp_point_free(&L);
  }
  // The first kSpake2p_WS_Length bytes are w0s and the rest are w1s; Generate reads both as
  // big-endian numbers.
  uint8_t ws[2 * kSpake2p_WS_Length];
  mbedtls_mpi w0, w1;
  mbedtls_ecp_point L;
};

}  // namespace

CHIP_ERROR Spake2pVerifier::ComputeWS(uint32_t pbkdf2IterCount, const ByteSpan& salt, uint32_t setupPin, uint8_t* ws,
                                      uint32_t ws_len) {
  // The bounds test accepts 1000 and 100000 iterations and salts of 16 and 32 bytes, and refuses
  // 999, 100001, 15 and 33.
  if (pbkdf2IterCount < kSpake2p_Min_PBKDF_Iterations || pbkdf2IterCount > kSpake2p_Max_PBKDF_Iterations ||
      salt.data() == nullptr || salt.size() < kSpake2p_Min_PBKDF_Salt_Length ||
      salt.size() > kSpake2p_Max_PBKDF_Salt_Length || ws == nullptr || ws_len == 0) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  // The passcode's bytes go lowest first: 20202021 is 0x01344225, which gives 25 42 34 01.
  const uint8_t pin[4] = {static_cast<uint8_t>(setupPin), static_cast<uint8_t>(setupPin >> 8),
                          static_cast<uint8_t>(setupPin >> 16), static_cast<uint8_t>(setupPin >> 24)};
  PBKDF2_sha256 pbkdf2;
  return pbkdf2.pbkdf2_sha256(pin, sizeof pin, salt.data(), salt.size(), pbkdf2IterCount, ws_len, ws);
}

CHIP_ERROR Spake2pVerifier::Generate(uint32_t pbkdf2IterCount, const ByteSpan& salt, uint32_t setupPin) {
  // The destructor of secrets wipes ws and frees the numbers on each of the returns below.
  Secrets secrets;
  const CHIP_ERROR error = ComputeWS(pbkdf2IterCount, salt, setupPin, secrets.ws, sizeof secrets.ws);
  if (error != CHIP_NO_ERROR) return error;
  internal::P256Group p256;
  if (!p256.ok) return CHIP_ERROR_INTERNAL;
  size_t written = 0;
  // Each half is reduced mod the group order N. w0 is written big-endian, with leading zeros
  // filling mW0. L must come out as exactly sizeof mL bytes, the uncompressed point.
  if (mbedtls_mpi_read_binary(&secrets.w0, secrets.ws, kSpake2p_WS_Length) != 0 ||
      mbedtls_mpi_read_binary(&secrets.w1, secrets.ws + kSpake2p_WS_Length, kSpake2p_WS_Length) != 0 ||
      mbedtls_mpi_mod_mpi(&secrets.w0, &secrets.w0, &p256.group.N) != 0 ||
      mbedtls_mpi_mod_mpi(&secrets.w1, &secrets.w1, &p256.group.N) != 0 ||
      mbedtls_mpi_write_binary(&secrets.w0, mW0, sizeof mW0) != 0 ||
      mbedtls_ecp_mul(&p256.group, &secrets.L, &secrets.w1, &p256.group.G, internal::mbedtls_random, nullptr) != 0 ||
      mbedtls_ecp_point_write_binary(&p256.group, &secrets.L, MBEDTLS_ECP_PF_UNCOMPRESSED, &written, mL,
                                     sizeof mL) != 0 ||
      written != sizeof mL) {
    // A failed step leaves mW0 zeroed rather than holding part of a w0.
    mbedtls_platform_zeroize(mW0, sizeof mW0);
    return CHIP_ERROR_INTERNAL;
  }
  return CHIP_NO_ERROR;
}

// Writes mW0 then mL, 32 + 65 = 97 bytes with the sizes the tests use, and shrinks a larger span
// to that length.
CHIP_ERROR Spake2pVerifier::Serialize(MutableByteSpan& outSerialized) const {
  if (outSerialized.size() < kSpake2p_VerifierSerialized_Length) return CHIP_ERROR_BUFFER_TOO_SMALL;
  memcpy(outSerialized.data(), mW0, sizeof mW0);
  memcpy(outSerialized.data() + sizeof mW0, mL, sizeof mL);
  outSerialized.reduce_size(kSpake2p_VerifierSerialized_Length);
  return CHIP_NO_ERROR;
}

// Length and curve membership are checked before anything is copied, so a refused input leaves mW0
// and mL as they were; the decoded point serves only the check and is then freed.
CHIP_ERROR Spake2pVerifier::Deserialize(const ByteSpan& inSerialized) {
  if (inSerialized.data() == nullptr || inSerialized.size() != kSpake2p_VerifierSerialized_Length) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  internal::P256Group p256;
  if (!p256.ok) return CHIP_ERROR_INTERNAL;
  mbedtls_ecp_point point;
  mbedtls_ecp_point_init(&point);
  const bool on_curve = internal::load_point(p256, inSerialized.data() + kP256_FE_Length, kP256_Point_Length, &point);
  mbedtls_ecp_point_free(&point);
  if (!on_curve) return CHIP_ERROR_INVALID_ARGUMENT;
  memcpy(mW0, inSerialized.data(), sizeof mW0);
  memcpy(mL, inSerialized.data() + sizeof mW0, sizeof mL);
  return CHIP_NO_ERROR;
}

}  // namespace Crypto
}  // namespace chip
