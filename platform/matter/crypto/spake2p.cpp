// SPAKE2+ over P-256 (RFC 9383 with Matter's key schedule): X = x×G + w0×M, Y = y×G + w0×N;
// the prover computes Z = x×(Y − w0×N) and V = w1×(Y − w0×N), the verifier Z = y×(X − w0×M)
// and V = y×L; both hash the transcript TT (each part with its 8-byte little-endian length) to
// Ka || Ke, derive KcA || KcB = HKDF(Ka, "ConfirmationKeys") and confirm with cA = HMAC(KcA, Y)
// and cB = HMAC(KcB, X).
#include <string.h>

#include <initializer_list>

#include "crypto/CHIPCryptoPAL.h"
#include "crypto_internal.h"
#include "lib/support/CodeUtils.h"
#include "mbedtls/bignum.h"
#include "mbedtls/platform_util.h"

namespace chip {
namespace Crypto {

namespace {

// The P-256 points M and N of the SPAKE2 family (RFC 9382), uncompressed.
constexpr uint8_t kM[kP256_Point_Length] = {
    0x04, 0x88, 0x6e, 0x2f, 0x97, 0xac, 0xe4, 0x6e, 0x55, 0xba, 0x9d, 0xd7, 0x24, 0x25, 0x79, 0xf2, 0x99,
    0x3b, 0x64, 0xe1, 0x6e, 0xf3, 0xdc, 0xab, 0x95, 0xaf, 0xd4, 0x97, 0x33, 0x3d, 0x8f, 0xa1, 0x2f, 0x5f,
    0xf3, 0x55, 0x16, 0x3e, 0x43, 0xce, 0x22, 0x4e, 0x0b, 0x0e, 0x65, 0xff, 0x02, 0xac, 0x8e, 0x5c, 0x7b,
    0xe0, 0x94, 0x19, 0xc7, 0x85, 0xe0, 0xca, 0x54, 0x7d, 0x55, 0xa1, 0x2e, 0x2d, 0x20};
constexpr uint8_t kN[kP256_Point_Length] = {
    0x04, 0xd8, 0xbb, 0xd6, 0xc6, 0x39, 0xc6, 0x29, 0x37, 0xb0, 0x4d, 0x99, 0x7f, 0x38, 0xc3, 0x77, 0x07,
    0x19, 0xc6, 0x29, 0xd7, 0x01, 0x4d, 0x49, 0xa2, 0x4b, 0x4f, 0x98, 0xba, 0xa1, 0x29, 0x2b, 0x49, 0x07,
    0xd6, 0x0a, 0xa6, 0xbf, 0xad, 0xe4, 0x50, 0x08, 0xa6, 0x36, 0x33, 0x7f, 0x51, 0x68, 0xc6, 0x4d, 0x9b,
    0xd3, 0x60, 0x34, 0x80, 0x8c, 0xd5, 0x64, 0x49, 0x0b, 0x1e, 0x65, 0x6e, 0xdb, 0xe7};

// The HKDF info string. Its length is taken without the terminating NUL.
constexpr char kConfirmationInfo[] = "ConfirmationKeys";

// The numbers and points one computation needs, freed (and the scalars wiped) when it goes.
struct Work {
  // Every member is initialised before any use, so the destructor can free all of them on each
  // early return from the helpers.
  Work() {
    mbedtls_mpi_init(&a);
    mbedtls_mpi_init(&b);
    mbedtls_mpi_init(&one);
    mbedtls_ecp_point_init(&P);
    mbedtls_ecp_point_init(&Q);
    mbedtls_ecp_point_init(&R);
  }
  ~Work() {
    mbedtls_mpi_free(&a);
    mbedtls_mpi_free(&b);
    mbedtls_mpi_free(&one);
    mbedtls_ecp_point_free(&P);
    mbedtls_ecp_point_free(&Q);
    mbedtls_ecp_point_free(&R);
  }
  // a and b are scalars, and one holds the constant 1 for muladd. P, Q and R are working points.
  mbedtls_mpi a, b, one;
  mbedtls_ecp_point P, Q, R;
};

// Refuses the point at infinity, which has no 65-byte uncompressed form, and accepts only a full
// 65-byte write. The const_cast is there because mbedtls_ecp_is_zero takes a non-const point.
bool WritePoint(internal::P256Group& p256, const mbedtls_ecp_point& point, uint8_t* out) {
  size_t written = 0;
  return mbedtls_ecp_is_zero(const_cast<mbedtls_ecp_point*>(&point)) == 0 &&
         mbedtls_ecp_point_write_binary(&p256.group, &point, MBEDTLS_ECP_PF_UNCOMPRESSED, &written, out,
                                        kP256_Point_Length) == 0 &&
         written == kP256_Point_Length;
}

// r × G + w0 × point, with a fresh random r written to `scalar`.
bool BlindedShare(internal::P256Group& p256, const uint8_t* w0, const uint8_t* point, uint8_t* scalar, uint8_t* out) {
  Work n;
  // The random scalar comes from mbedtls_random. It is saved big-endian so that round two can
  // reuse it. muladd gives a×G + b×P in one call.
  bool ok = mbedtls_ecp_gen_privkey(&p256.group, &n.a, internal::mbedtls_random, nullptr) == 0 &&
            mbedtls_mpi_write_binary(&n.a, scalar, kP256_FE_Length) == 0 &&
            mbedtls_mpi_read_binary(&n.b, w0, kP256_FE_Length) == 0 &&
            internal::load_point(p256, point, kP256_Point_Length, &n.P) &&
            mbedtls_ecp_muladd(&p256.group, &n.R, &n.a, &p256.group.G, &n.b, &n.P) == 0 && WritePoint(p256, n.R, out);
  return ok;
}

// `peer` − w0 × point, then Z = scalar × that and V = vScalar × that (prover) or
// vScalar × L (verifier, `vPoint` given).
bool SharedPoints(internal::P256Group& p256, const uint8_t* peer, const uint8_t* w0, const uint8_t* point,
                  const uint8_t* scalar, const uint8_t* vScalar, const uint8_t* vPoint, uint8_t* Z, uint8_t* V) {
  Work n;
  // Both input points are checked as they load. w0 is negated as N − w0, so 1×peer + (N −
  // w0)×point equals peer − w0×point. A result at infinity is refused.
  if (!internal::load_point(p256, peer, kP256_Point_Length, &n.P) ||
      !internal::load_point(p256, point, kP256_Point_Length, &n.Q) || mbedtls_mpi_read_binary(&n.b, w0, kP256_FE_Length) != 0 ||
      mbedtls_mpi_sub_mpi(&n.b, &p256.group.N, &n.b) != 0 || mbedtls_mpi_lset(&n.one, 1) != 0 ||
      mbedtls_ecp_muladd(&p256.group, &n.R, &n.one, &n.P, &n.b, &n.Q) != 0 || mbedtls_ecp_is_zero(&n.R) != 0) {
    return false;
  }
  // R = peer − w0 × point; Z = scalar × R.
  if (mbedtls_mpi_read_binary(&n.a, scalar, kP256_FE_Length) != 0 ||
      mbedtls_ecp_mul(&p256.group, &n.P, &n.a, &n.R, internal::mbedtls_random, nullptr) != 0 || !WritePoint(p256, n.P, Z)) {
    return false;
  }
  // n.a is reused for the V scalar. Each mbedtls_ecp_mul gets the random source, which mbedtls
  // uses for blinding.
  if (mbedtls_mpi_read_binary(&n.a, vScalar, kP256_FE_Length) != 0) return false;
  // For the verifier, V = y×L with the stored L. For the prover, V = w1×R, using the same R that
  // gave Z.
  if (vPoint != nullptr) {
    if (!internal::load_point(p256, vPoint, kP256_Point_Length, &n.Q)) return false;
    if (mbedtls_ecp_mul(&p256.group, &n.P, &n.a, &n.Q, internal::mbedtls_random, nullptr) != 0) return false;
  } else if (mbedtls_ecp_mul(&p256.group, &n.P, &n.a, &n.R, internal::mbedtls_random, nullptr) != 0) {
    return false;
  }
  return WritePoint(p256, n.P, V);
}

// Each part is preceded by its length as 8 little-endian bytes. For a 65-byte point the prefix is
// 41 00 00 00 00 00 00 00.
CHIP_ERROR AddPart(Hash_SHA256_stream& tt, const uint8_t* data, size_t length) {
  uint8_t prefix[8];
  uint64_t value = length;
  for (auto& byte : prefix) {
    byte = static_cast<uint8_t>(value);
    value >>= 8;
  }
  ReturnErrorOnFailure(tt.AddData(ByteSpan(prefix)));
  return tt.AddData(ByteSpan(data, length));
}

// ORs every byte difference together and never stops early, so the time taken does not depend on
// where the inputs first differ.
bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length) {
  uint8_t diff = 0;
  for (size_t i = 0; i < length; ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

}  // namespace

CHIP_ERROR Spake2p_P256_SHA256_HKDF_HMAC::Init(const uint8_t* context, size_t context_len) {
  // Clearing first wipes the secrets of any earlier exchange, so one object can be reused.
  Clear();
  // The context may be null only when it is empty, and it must fit in mContext.
  VerifyOrReturnError(context_len <= sizeof mContext && (context != nullptr || context_len == 0), CHIP_ERROR_INVALID_ARGUMENT);
  if (context_len != 0) memcpy(mContext, context, context_len);
  mContextLength = context_len;
  mState = State::kInit;
  return CHIP_NO_ERROR;
}

// Allowed only from kInit. L is checked as a curve point before w0 and L are stored, so a refused
// call stores nothing.
CHIP_ERROR Spake2p_P256_SHA256_HKDF_HMAC::BeginVerifier(const uint8_t* w0, size_t w0_len, const uint8_t* L, size_t L_len) {
  VerifyOrReturnError(mState == State::kInit, CHIP_ERROR_INCORRECT_STATE);
  VerifyOrReturnError(w0 != nullptr && w0_len == sizeof mW0 && L != nullptr && L_len == sizeof mL, CHIP_ERROR_INVALID_ARGUMENT);
  internal::P256Group p256;
  VerifyOrReturnError(p256.ok, CHIP_ERROR_INTERNAL);
  Work n;
  VerifyOrReturnError(internal::load_point(p256, L, L_len, &n.P), CHIP_ERROR_INVALID_ARGUMENT);
  memcpy(mW0, w0, sizeof mW0);
  memcpy(mL, L, sizeof mL);
  mRole = Role::kVerifier;
  mState = State::kStarted;
  return CHIP_NO_ERROR;
}

// Allowed only from kInit. w0 and w1 are taken as given and checked for length alone.
CHIP_ERROR Spake2p_P256_SHA256_HKDF_HMAC::BeginProver(const uint8_t* w0, size_t w0_len, const uint8_t* w1, size_t w1_len) {
  VerifyOrReturnError(mState == State::kInit, CHIP_ERROR_INCORRECT_STATE);
  VerifyOrReturnError(w0 != nullptr && w0_len == sizeof mW0 && w1 != nullptr && w1_len == sizeof mW1,
                      CHIP_ERROR_INVALID_ARGUMENT);
  memcpy(mW0, w0, sizeof mW0);
  memcpy(mW1, w1, sizeof mW1);
  mRole = Role::kProver;
  mState = State::kStarted;
  return CHIP_NO_ERROR;
}

// The verifier takes the prover's X from pab and answers Y = y×G + w0×N. The prover ignores pab
// and sends X = x×G + w0×M. Each side keeps its random scalar in mXY.
CHIP_ERROR Spake2p_P256_SHA256_HKDF_HMAC::ComputeRoundOne(const uint8_t* pab, size_t pab_len, uint8_t* out,
                                                          size_t* out_len) {
  VerifyOrReturnError(mState == State::kStarted, CHIP_ERROR_INCORRECT_STATE);
  VerifyOrReturnError(out != nullptr && out_len != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
  // *out_len is in and out: the room on entry, and kP256_Point_Length on success.
  VerifyOrReturnError(*out_len >= kP256_Point_Length, CHIP_ERROR_BUFFER_TOO_SMALL);
  internal::P256Group p256;
  VerifyOrReturnError(p256.ok, CHIP_ERROR_INTERNAL);
  if (mRole == Role::kVerifier) {
    Work n;
    VerifyOrReturnError(pab != nullptr && internal::load_point(p256, pab, pab_len, &n.P), CHIP_ERROR_INVALID_ARGUMENT);
    memcpy(mX, pab, sizeof mX);
    VerifyOrReturnError(BlindedShare(p256, mW0, kN, mXY, mY), CHIP_ERROR_INTERNAL);
    memcpy(out, mY, sizeof mY);
  } else {
    VerifyOrReturnError(BlindedShare(p256, mW0, kM, mXY, mX), CHIP_ERROR_INTERNAL);
    memcpy(out, mX, sizeof mX);
  }
  *out_len = kP256_Point_Length;
  mState = State::kRoundOne;
  return CHIP_NO_ERROR;
}

// in is the peer's share for the prover. For the verifier it is the prover's X again, and it must
// equal the X stored in round one.
CHIP_ERROR Spake2p_P256_SHA256_HKDF_HMAC::ComputeRoundTwo(const uint8_t* in, size_t in_len, uint8_t* out,
                                                          size_t* out_len) {
  VerifyOrReturnError(mState == State::kRoundOne, CHIP_ERROR_INCORRECT_STATE);
  VerifyOrReturnError(in != nullptr && in_len == kP256_Point_Length && out != nullptr && out_len != nullptr,
                      CHIP_ERROR_INVALID_ARGUMENT);
  VerifyOrReturnError(*out_len >= kConfirmLength, CHIP_ERROR_BUFFER_TOO_SMALL);
  internal::P256Group p256;
  VerifyOrReturnError(p256.ok, CHIP_ERROR_INTERNAL);

  uint8_t Z[kP256_Point_Length], V[kP256_Point_Length];
  bool ok;
  if (mRole == Role::kVerifier) {
    VerifyOrReturnError(memcmp(in, mX, sizeof mX) == 0, CHIP_ERROR_INVALID_ARGUMENT);
    // mXY is passed twice because the verifier's y multiplies both R and L.
    ok = SharedPoints(p256, mX, mW0, kM, mXY, mXY, mL, Z, V);
  } else {
    // Y is stored before the computation so that the transcript below includes it.
    memcpy(mY, in, sizeof mY);
    ok = SharedPoints(p256, mY, mW0, kN, mXY, mW1, nullptr, Z, V);
  }
  // Any invalid point or arithmetic failure is reported as a bad argument, with partial Z and V
  // wiped first.
  if (!ok) {
    mbedtls_platform_zeroize(Z, sizeof Z);
    mbedtls_platform_zeroize(V, sizeof V);
    return CHIP_ERROR_INVALID_ARGUMENT;
  }

  // The transcript order is context, two empty identities, M, N, X, Y, Z, V, w0. Both sides must
  // hash the same parts in the same order, or their keys differ.
  Hash_SHA256_stream tt;
  uint8_t kaKe[kSHA256_Hash_Length];
  MutableByteSpan digest(kaKe);
  CHIP_ERROR error = tt.Begin();
  // Each step runs only while the ones before it succeeded, so the first error is the one kept.
  if (error == CHIP_NO_ERROR) error = AddPart(tt, mContext, mContextLength);
  if (error == CHIP_NO_ERROR) error = AddPart(tt, nullptr, 0);  // the prover's identity: none
  if (error == CHIP_NO_ERROR) error = AddPart(tt, nullptr, 0);  // the verifier's identity: none
  for (const uint8_t* part : {kM, kN, static_cast<const uint8_t*>(mX), static_cast<const uint8_t*>(mY),
                              static_cast<const uint8_t*>(Z), static_cast<const uint8_t*>(V)}) {
    if (error == CHIP_NO_ERROR) error = AddPart(tt, part, kP256_Point_Length);
  }
  if (error == CHIP_NO_ERROR) error = AddPart(tt, mW0, sizeof mW0);
  if (error == CHIP_NO_ERROR) error = tt.Finish(digest);
  // Z and V are wiped whether or not hashing succeeded.
  mbedtls_platform_zeroize(Z, sizeof Z);
  mbedtls_platform_zeroize(V, sizeof V);

  uint8_t kc[2 * kKeyLength];
  if (error == CHIP_NO_ERROR) {
    HKDF_sha hkdf;
    // The input keying material is Ka, the first kKeyLength bytes of the digest, with no salt. The
    // output fills KcA and then KcB.
    error = hkdf.HKDF_SHA256(kaKe, kKeyLength, nullptr, 0, reinterpret_cast<const uint8_t*>(kConfirmationInfo),
                             sizeof kConfirmationInfo - 1, kc, sizeof kc);
  }
  if (error == CHIP_NO_ERROR) {
    // Ke is the digest's next kKeyLength bytes, the session key that GetKeys hands out after
    // confirmation.
    memcpy(mKe, kaKe + kKeyLength, kKeyLength);
    memcpy(mKcA, kc, kKeyLength);
    memcpy(mKcB, kc + kKeyLength, kKeyLength);
    HMAC_sha hmac;
    // Each side sends a MAC keyed by its own confirmation key over the other side's share.
    // KeyConfirm checks the reverse.
    error = mRole == Role::kVerifier ? hmac.HMAC_SHA256(mKcB, kKeyLength, mX, sizeof mX, out, kConfirmLength)
                                     : hmac.HMAC_SHA256(mKcA, kKeyLength, mY, sizeof mY, out, kConfirmLength);
  }
  mbedtls_platform_zeroize(kaKe, sizeof kaKe);
  mbedtls_platform_zeroize(kc, sizeof kc);
  // On failure the state stays at kRoundOne.
  ReturnErrorOnFailure(error);
  *out_len = kConfirmLength;
  mState = State::kRoundTwo;
  return CHIP_NO_ERROR;
}

CHIP_ERROR Spake2p_P256_SHA256_HKDF_HMAC::KeyConfirm(const uint8_t* in, size_t in_len) {
  VerifyOrReturnError(mState == State::kRoundTwo, CHIP_ERROR_INCORRECT_STATE);
  VerifyOrReturnError(in != nullptr && in_len == kConfirmLength, CHIP_ERROR_INVALID_ARGUMENT);
  // The expected MAC is the peer's: HMAC(KcA, Y) when the verifier checks the prover, and
  // HMAC(KcB, X) when the prover checks the verifier.
  uint8_t expected[kConfirmLength];
  HMAC_sha hmac;
  const CHIP_ERROR error = mRole == Role::kVerifier
                               ? hmac.HMAC_SHA256(mKcA, kKeyLength, mY, sizeof mY, expected, sizeof expected)
                               : hmac.HMAC_SHA256(mKcB, kKeyLength, mX, sizeof mX, expected, sizeof expected);
  ReturnErrorOnFailure(error);
  // A mismatch leaves the state at kRoundTwo, so GetKeys stays refused.
  VerifyOrReturnError(ConstantTimeEqual(expected, in, sizeof expected), CHIP_ERROR_INTEGRITY_CHECK_FAILED);
  mState = State::kConfirmed;
  return CHIP_NO_ERROR;
}

// Allowed only after KeyConfirm has succeeded. out shrinks to kKeyLength bytes.
CHIP_ERROR Spake2p_P256_SHA256_HKDF_HMAC::GetKeys(MutableByteSpan& out) const {
  VerifyOrReturnError(mState == State::kConfirmed, CHIP_ERROR_INCORRECT_STATE);
  VerifyOrReturnError(out.size() >= kKeyLength, CHIP_ERROR_BUFFER_TOO_SMALL);
  memcpy(out.data(), mKe, kKeyLength);
  out.reduce_size(kKeyLength);
  return CHIP_NO_ERROR;
}

void Spake2p_P256_SHA256_HKDF_HMAC::Clear() {
  // Wipes the scalars and derived keys and returns to kPreInit, so every step refuses until Init
  // runs again.
  mbedtls_platform_zeroize(mW0, sizeof mW0);
  mbedtls_platform_zeroize(mW1, sizeof mW1);
  mbedtls_platform_zeroize(mXY, sizeof mXY);
  mbedtls_platform_zeroize(mKe, sizeof mKe);
  mbedtls_platform_zeroize(mKcA, sizeof mKcA);
  mbedtls_platform_zeroize(mKcB, sizeof mKcB);
  mState = State::kPreInit;
  mRole = Role::kNone;
}

// ComputeWS yields two halves of kSpake2p_WS_Length bytes. Each half is reduced modulo the group
// order N and written to w0 and w1 as a kP256_FE_Length-byte big-endian number, left-padded with
// zeros.
CHIP_ERROR Spake2p_P256_SHA256_HKDF_HMAC::ComputeW0W1(uint32_t pbkdf2IterCount, const ByteSpan& salt, uint32_t setupPin,
                                                      uint8_t* w0, uint8_t* w1) {
  VerifyOrReturnError(w0 != nullptr && w1 != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
  uint8_t ws[2 * kSpake2p_WS_Length];
  CHIP_ERROR error = Spake2pVerifier::ComputeWS(pbkdf2IterCount, salt, setupPin, ws, sizeof ws);
  internal::P256Group p256;
  Work n;
  if (error == CHIP_NO_ERROR &&
      (!p256.ok || mbedtls_mpi_read_binary(&n.a, ws, kSpake2p_WS_Length) != 0 ||
       mbedtls_mpi_read_binary(&n.b, ws + kSpake2p_WS_Length, kSpake2p_WS_Length) != 0 ||
       mbedtls_mpi_mod_mpi(&n.a, &n.a, &p256.group.N) != 0 || mbedtls_mpi_mod_mpi(&n.b, &n.b, &p256.group.N) != 0 ||
       mbedtls_mpi_write_binary(&n.a, w0, kP256_FE_Length) != 0 || mbedtls_mpi_write_binary(&n.b, w1, kP256_FE_Length) != 0)) {
    error = CHIP_ERROR_INTERNAL;
  }
  // ws is wiped on every path, including when ComputeWS failed.
  mbedtls_platform_zeroize(ws, sizeof ws);
  // Work's numbers hold w0 and w1: mbedtls_mpi_free wipes them.
  return error;
}

}  // namespace Crypto
}  // namespace chip
