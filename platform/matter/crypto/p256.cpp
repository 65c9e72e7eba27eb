// P-256 key pairs and public keys: generation, serialisation, ECDSA with SHA-256 (raw r, s),
// ECDH.
#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "crypto_internal.h"
#include "mbedtls/bignum.h"
#include "mbedtls/ecdh.h"
#include "mbedtls/ecdsa.h"
#include "mbedtls/platform_util.h"

namespace chip {
namespace Crypto {

namespace internal {

// ok records whether the curve parameters loaded. Every operation below checks it before touching
// group and returns an internal error if the load failed.
P256Group::P256Group() {
  mbedtls_ecp_group_init(&group);
  ok = mbedtls_ecp_group_load(&group, MBEDTLS_ECP_DP_SECP256R1) == 0;
}

P256Group::~P256Group() { mbedtls_ecp_group_free(&group); }

bool load_point(const P256Group& p256, const unsigned char* bytes, size_t length, mbedtls_ecp_point* point) {
  // Only the uncompressed form: 0x04, X, Y.
  if (length != kP256_Point_Length || bytes[0] != 0x04) return false;
  // The read decodes X and Y. The public-key check then rejects a point that is not on the curve,
  // so a bad remote key is refused before any ECDH or verify.
  return mbedtls_ecp_point_read_binary(&p256.group, point, bytes, length) == 0 &&
         mbedtls_ecp_check_pubkey(&p256.group, point) == 0;
}

}  // namespace internal

namespace {

using internal::P256Group;

// The big numbers one operation needs, freed (and so wiped) together.
struct Numbers {
  // All four members are initialised together so the destructor can free them whichever step of an
  // operation failed.
  Numbers() {
    mbedtls_mpi_init(&a);
    mbedtls_mpi_init(&b);
    mbedtls_mpi_init(&c);
    mbedtls_ecp_point_init(&point);
  }
  ~Numbers() {
    mbedtls_mpi_free(&a);
    mbedtls_mpi_free(&b);
    mbedtls_mpi_free(&c);
    mbedtls_ecp_point_free(&point);
  }
  // The roles of a, b and c change per operation; each user names them in a comment where it
  // declares its Numbers.
  mbedtls_mpi a, b, c;
  mbedtls_ecp_point point;
};

bool write_point(const P256Group& p256, const mbedtls_ecp_point* point, uint8_t* out) {
  size_t written = 0;
  // The length check also refuses the point at infinity, which mbedTLS writes as a single byte
  // rather than a full uncompressed point.
  return mbedtls_ecp_point_write_binary(&p256.group, point, MBEDTLS_ECP_PF_UNCOMPRESSED, &written, out,
                                        kP256_Point_Length) == 0 &&
         written == kP256_Point_Length;
}

CHIP_ERROR validate(const uint8_t* public_key, const uint8_t* hash, const P256ECDSASignature& signature) {
  // A raw signature is r followed by s, each one field element wide. Any other length, for example
  // a DER encoding, is refused before any curve work.
  if (signature.Length() != kP256_ECDSA_Signature_Length_Raw) return CHIP_ERROR_INVALID_ARGUMENT;
  P256Group p256;
  if (!p256.ok) return CHIP_ERROR_INTERNAL;
  Numbers n;  // a = r, b = s
  if (!internal::load_point(p256, public_key, kP256_PublicKey_Length, &n.point)) return CHIP_ERROR_INVALID_ARGUMENT;
  // r and s are read as big-endian numbers from the two fixed-width halves of the signature.
  if (mbedtls_mpi_read_binary(&n.a, signature.ConstBytes(), kP256_FE_Length) != 0 ||
      mbedtls_mpi_read_binary(&n.b, signature.ConstBytes() + kP256_FE_Length, kP256_FE_Length) != 0) {
    return CHIP_ERROR_INTERNAL;
  }
  // mbedTLS refuses r or s of 0 or not below the order as a failed verification.
  return mbedtls_ecdsa_verify(&p256.group, hash, kSHA256_Hash_Length, &n.point, &n.a, &n.b) == 0
             ? CHIP_NO_ERROR
             : CHIP_ERROR_INVALID_SIGNATURE;
}

}  // namespace

// --- Public key ------------------------------------------------------------------------------------

P256PublicKey::P256PublicKey(const uint8_t (&raw)[kP256_PublicKey_Length]) { memcpy(mBytes, raw, sizeof mBytes); }

CHIP_ERROR P256PublicKey::ECDSA_validate_msg_signature(const uint8_t* msg, size_t msg_length,
                                                       const P256ECDSASignature& signature) const {
  // A null message is allowed only when empty. The message is then hashed and checked in the same
  // way as a given hash.
  if (msg == nullptr && msg_length > 0) return CHIP_ERROR_INVALID_ARGUMENT;
  uint8_t hash[kSHA256_Hash_Length];
  if (Hash_SHA256(msg, msg_length, hash) != CHIP_NO_ERROR) return CHIP_ERROR_INTERNAL;
  return validate(mBytes, hash, signature);
}

CHIP_ERROR P256PublicKey::ECDSA_validate_hash_signature(const uint8_t* hash, size_t hash_length,
                                                        const P256ECDSASignature& signature) const {
  // Only a full SHA-256 digest is accepted, because validate passes kSHA256_Hash_Length to the
  // verifier whatever the caller had.
  if (hash == nullptr || hash_length != kSHA256_Hash_Length) return CHIP_ERROR_INVALID_ARGUMENT;
  return validate(mBytes, hash, signature);
}

// --- Key pair --------------------------------------------------------------------------------------

P256Keypair::~P256Keypair() { Clear(); }

void P256Keypair::Clear() {
  // The scalar is wiped with mbedTLS's zeroize, not a plain memset the compiler could drop, and
  // the pair is marked empty. The public key bytes are left as they were.
  mbedtls_platform_zeroize(mPrivateKey, sizeof mPrivateKey);
  mInitialized = false;
}

CHIP_ERROR P256Keypair::Initialize(ECPKeyTarget) {
  // Clearing first means a failed generation leaves an empty key pair rather than the previous
  // one.
  Clear();
  P256Group p256;
  if (!p256.ok) return CHIP_ERROR_INTERNAL;
  Numbers n;  // a = the private scalar
  // The curve library draws its randomness through internal::mbedtls_random. The scalar is written
  // at the fixed private-key width and the point in uncompressed form.
  if (mbedtls_ecp_gen_keypair(&p256.group, &n.a, &n.point, internal::mbedtls_random, nullptr) != 0 ||
      mbedtls_mpi_write_binary(&n.a, mPrivateKey, sizeof mPrivateKey) != 0 ||
      !write_point(p256, &n.point, mPublicKey.Bytes())) {
    Clear();
    return CHIP_ERROR_INTERNAL;
  }
  mInitialized = true;
  return CHIP_NO_ERROR;
}

CHIP_ERROR P256Keypair::Serialize(P256SerializedKeypair& output) const {
  if (!mInitialized) return CHIP_ERROR_INCORRECT_STATE;
  memcpy(output.Bytes(), mPublicKey.ConstBytes(), kP256_PublicKey_Length);
  // The serialised layout is the public key first, then the private scalar; Deserialize reads it
  // back in the same order.
  memcpy(output.Bytes() + kP256_PublicKey_Length, mPrivateKey, kP256_PrivateKey_Length);
  return output.SetLength(kP256_SerializedKeypair_Length);
}

CHIP_ERROR P256Keypair::Deserialize(P256SerializedKeypair& input) {
  if (input.Length() != kP256_SerializedKeypair_Length) return CHIP_ERROR_INVALID_ARGUMENT;
  // Clearing happens before any check, so a rejected input also discards the key pair held before.
  Clear();
  const uint8_t* public_key = input.ConstBytes();
  const uint8_t* private_key = input.ConstBytes() + kP256_PublicKey_Length;
  P256Group p256;
  if (!p256.ok) return CHIP_ERROR_INTERNAL;
  // A stored key pair is outside input: its scalar must be a valid one and its public key the
  // scalar's own.
  Numbers n;  // a = the private scalar
  uint8_t derived[kP256_PublicKey_Length];
  // The scalar must lie in the valid range for the curve. The public key is then recomputed as
  // scalar × generator, with the RNG used for blinding, and must match the stored bytes exactly. A
  // pair whose halves do not belong together is refused.
  if (mbedtls_mpi_read_binary(&n.a, private_key, kP256_PrivateKey_Length) != 0 ||
      mbedtls_ecp_check_privkey(&p256.group, &n.a) != 0 ||
      mbedtls_ecp_mul(&p256.group, &n.point, &n.a, &p256.group.G, internal::mbedtls_random, nullptr) != 0 ||
      !write_point(p256, &n.point, derived) || memcmp(derived, public_key, sizeof derived) != 0) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  memcpy(mPublicKey.Bytes(), public_key, kP256_PublicKey_Length);
  memcpy(mPrivateKey, private_key, kP256_PrivateKey_Length);
  mInitialized = true;
  return CHIP_NO_ERROR;
}

CHIP_ERROR P256Keypair::ECDSA_sign_msg(const uint8_t* msg, size_t msg_length,
                                       P256ECDSASignature& out_signature) const {
  if (!mInitialized) return CHIP_ERROR_INCORRECT_STATE;
  if (msg == nullptr && msg_length > 0) return CHIP_ERROR_INVALID_ARGUMENT;
  uint8_t hash[kSHA256_Hash_Length];
  if (Hash_SHA256(msg, msg_length, hash) != CHIP_NO_ERROR) return CHIP_ERROR_INTERNAL;
  P256Group p256;
  if (!p256.ok) return CHIP_ERROR_INTERNAL;
  Numbers n;  // a = the private scalar, b = r, c = s
  // Writing r and s at the fixed width left-pads them with zeros, so a short r or s still fills
  // its own 32-byte half.
  if (mbedtls_mpi_read_binary(&n.a, mPrivateKey, sizeof mPrivateKey) != 0 ||
      mbedtls_ecdsa_sign(&p256.group, &n.b, &n.c, &n.a, hash, sizeof hash, internal::mbedtls_random, nullptr) != 0 ||
      mbedtls_mpi_write_binary(&n.b, out_signature.Bytes(), kP256_FE_Length) != 0 ||
      mbedtls_mpi_write_binary(&n.c, out_signature.Bytes() + kP256_FE_Length, kP256_FE_Length) != 0) {
    return CHIP_ERROR_INTERNAL;
  }
  return out_signature.SetLength(kP256_ECDSA_Signature_Length_Raw);
}

CHIP_ERROR P256Keypair::ECDH_derive_secret(const P256PublicKey& remote, P256ECDHDerivedSecret& out_secret) const {
  if (!mInitialized) return CHIP_ERROR_INCORRECT_STATE;
  P256Group p256;
  if (!p256.ok) return CHIP_ERROR_INTERNAL;
  Numbers n;  // a = the private scalar, b = the shared X
  // The remote key is validated as a curve point before the private scalar is loaded.
  if (!internal::load_point(p256, remote.ConstBytes(), kP256_PublicKey_Length, &n.point)) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  if (mbedtls_mpi_read_binary(&n.a, mPrivateKey, sizeof mPrivateKey) != 0 ||
      mbedtls_ecdh_compute_shared(&p256.group, &n.b, &n.point, &n.a, internal::mbedtls_random, nullptr) != 0 ||
      mbedtls_mpi_write_binary(&n.b, out_secret.Bytes(), kP256_FE_Length) != 0) {
    // On failure the output is cleared so a partly written secret is not left to the caller.
    out_secret.Clear();
    return CHIP_ERROR_INTERNAL;
  }
  return out_secret.SetLength(kP256_FE_Length);
}

CHIP_ERROR P256Keypair::NewCertificateSigningRequest(uint8_t* csr, size_t& csr_length) const {
  if (csr == nullptr) return CHIP_ERROR_INVALID_ARGUMENT;
  // csr_length goes in as the buffer's capacity and comes back as the bytes written, updated only
  // on success.
  MutableByteSpan span(csr, csr_length);
  const CHIP_ERROR error = GenerateCertificateSigningRequest(this, span);
  if (error == CHIP_NO_ERROR) csr_length = span.size();
  return error;
}

}  // namespace Crypto
}  // namespace chip
