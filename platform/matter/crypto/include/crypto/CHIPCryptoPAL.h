// The Matter stack's crypto primitives: P-256 keys (generation, serialisation, ECDSA with
// SHA-256 and raw 64-byte signatures, ECDH), SHA-256, HMAC-SHA-256, HKDF-SHA-256,
// PBKDF2-HMAC-SHA-256, AES-128-CCM, certificate signing requests, the conversion of ECDSA
// signatures between their ASN.1 (DER) and raw forms, random bytes and the SPAKE2+ verifier.
//
// Computed with the firmware image's mbedTLS. Randomness for keys and signatures comes from the
// curve library's random source when one is installed (uECC_set_rng, tinycrypt/ecc.h; the
// platform manager installs its guarded one), else straight from DRBG_get_bytes.
//
// Every call may be made from any thread (not from an interrupt); none keeps shared state
// except the installed random source. Lengths and encodings from outside (signatures,
// serialised keys, public keys) are checked, never trusted: a wrong one is
// CHIP_ERROR_INVALID_ARGUMENT (or CHIP_ERROR_BUFFER_TOO_SMALL for an output that cannot hold
// the result), never a read or write out of bounds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"
#include "lib/support/Span.h"

namespace chip {
namespace Crypto {

inline constexpr size_t kP256_FE_Length = 32;
inline constexpr size_t kP256_PrivateKey_Length = kP256_FE_Length;
inline constexpr size_t kP256_Point_Length = 2 * kP256_FE_Length + 1;  // 0x04, X, Y
inline constexpr size_t kP256_PublicKey_Length = kP256_Point_Length;
inline constexpr size_t kP256_ECDSA_Signature_Length_Raw = 2 * kP256_FE_Length;  // r, s
// SEQUENCE of two INTEGERs of up to 33 bytes each.
inline constexpr size_t kMax_ECDSA_Signature_Length_Der = 72;
inline constexpr size_t kMax_ECDH_Secret_Length = kP256_FE_Length;
inline constexpr size_t kSHA256_Hash_Length = 32;
inline constexpr size_t kAES_CCM128_Key_Length = 16;
inline constexpr size_t kAES_CCM128_Nonce_Length = 13;
inline constexpr size_t kAES_CCM128_Tag_Length = 16;
// Room a certificate signing request is written into (GenerateCertificateSigningRequest).
inline constexpr size_t kMIN_CSR_Buffer_Size = 255;
inline constexpr size_t kMAX_CSR_Length = 255;
inline constexpr size_t kP256_SerializedKeypair_Length = kP256_PublicKey_Length + kP256_PrivateKey_Length;  // 97

// SPAKE2+ (Matter): w0s and w1s are each a field element and 8 more bytes, so that reducing
// them modulo the group order leaves no bias; the iteration count and salt length are bounded.
inline constexpr size_t kSpake2p_WS_Length = kP256_FE_Length + 8;
inline constexpr size_t kSpake2p_VerifierSerialized_Length = kP256_FE_Length + kP256_Point_Length;  // 97
inline constexpr uint32_t kSpake2p_Min_PBKDF_Iterations = 1000;
inline constexpr uint32_t kSpake2p_Max_PBKDF_Iterations = 100000;
inline constexpr size_t kSpake2p_Min_PBKDF_Salt_Length = 16;
inline constexpr size_t kSpake2p_Max_PBKDF_Salt_Length = 32;

// A fixed buffer with a length of valid bytes (signatures, secrets, serialised keys).
template <size_t kCapacity>
class CapacityBoundBuffer {
 public:
  static constexpr size_t Capacity() { return kCapacity; }
  // Fails (CHIP_ERROR_INVALID_ARGUMENT) above the capacity.
  CHIP_ERROR SetLength(size_t length) {
    if (length > kCapacity) return CHIP_ERROR_INVALID_ARGUMENT;
    mLength = length;
    return CHIP_NO_ERROR;
  }
  size_t Length() const { return mLength; }
  uint8_t* Bytes() { return mBytes; }
  const uint8_t* ConstBytes() const { return mBytes; }
  ByteSpan Span() const { return ByteSpan(mBytes, mLength); }
  operator uint8_t*() { return mBytes; }
  operator const uint8_t*() const { return mBytes; }

 protected:
  uint8_t mBytes[kCapacity] = {};
  size_t mLength = 0;
};

// Buffers that held secrets are wiped when they go.
template <size_t kCapacity>
class SensitiveBuffer : public CapacityBoundBuffer<kCapacity> {
 public:
  ~SensitiveBuffer() { Clear(); }
  void Clear() {
    volatile uint8_t* bytes = this->mBytes;
    for (size_t i = 0; i < kCapacity; ++i) bytes[i] = 0;
    this->mLength = 0;
  }
};

// Raw r and s, 64 bytes, after a P-256 signature.
using P256ECDSASignature = CapacityBoundBuffer<kP256_ECDSA_Signature_Length_Raw>;
// The X coordinate of the shared point, 32 bytes.
using P256ECDHDerivedSecret = SensitiveBuffer<kMax_ECDH_Secret_Length>;
// 65-byte public key, then the 32-byte private scalar.
using P256SerializedKeypair = SensitiveBuffer<kP256_SerializedKeypair_Length>;

enum class ECPKeyTarget { ECDH, ECDSA };

class P256PublicKey {
 public:
  P256PublicKey() = default;
  explicit P256PublicKey(const uint8_t (&raw)[kP256_PublicKey_Length]);

  static constexpr size_t Length() { return kP256_PublicKey_Length; }
  uint8_t* Bytes() { return mBytes; }
  const uint8_t* ConstBytes() const { return mBytes; }
  operator uint8_t*() { return mBytes; }
  operator const uint8_t*() const { return mBytes; }

  // CHIP_NO_ERROR when `signature` (raw r, s of 64 bytes) signs SHA-256(msg) with this key;
  // CHIP_ERROR_INVALID_SIGNATURE when it does not; CHIP_ERROR_INVALID_ARGUMENT for a wrong
  // signature length or a key that is not a point of the curve.
  CHIP_ERROR ECDSA_validate_msg_signature(const uint8_t* msg, size_t msg_length,
                                          const P256ECDSASignature& signature) const;
  // The same over a 32-byte hash given by the caller.
  CHIP_ERROR ECDSA_validate_hash_signature(const uint8_t* hash, size_t hash_length,
                                           const P256ECDSASignature& signature) const;

 private:
  uint8_t mBytes[kP256_PublicKey_Length] = {};
};

class P256Keypair {
 public:
  P256Keypair() = default;
  ~P256Keypair();
  P256Keypair(const P256Keypair&) = delete;
  P256Keypair& operator=(const P256Keypair&) = delete;

  // A new random key pair. CHIP_ERROR_INTERNAL when the random source fails.
  CHIP_ERROR Initialize(ECPKeyTarget key_target);
  // Exactly 97 bytes: the public key and the private scalar, as Serialize writes them.
  // CHIP_ERROR_INVALID_ARGUMENT for another length, a scalar out of range or a public key that
  // does not belong to the scalar.
  CHIP_ERROR Serialize(P256SerializedKeypair& output) const;
  CHIP_ERROR Deserialize(P256SerializedKeypair& input);

  // Signs SHA-256(msg); the signature is raw r, s (64 bytes). CHIP_ERROR_INCORRECT_STATE before
  // the key pair is initialised.
  CHIP_ERROR ECDSA_sign_msg(const uint8_t* msg, size_t msg_length, P256ECDSASignature& out_signature) const;
  // The shared secret with `remote` (a point of the curve, else CHIP_ERROR_INVALID_ARGUMENT).
  CHIP_ERROR ECDH_derive_secret(const P256PublicKey& remote, P256ECDHDerivedSecret& out_secret) const;
  // A DER certificate signing request for this key (GenerateCertificateSigningRequest);
  // `csr_length` is the room at `csr` in, the request's length out.
  CHIP_ERROR NewCertificateSigningRequest(uint8_t* csr, size_t& csr_length) const;

  const P256PublicKey& Pubkey() const { return mPublicKey; }
  bool IsInitialized() const { return mInitialized; }
  void Clear();

 private:
  P256PublicKey mPublicKey;
  uint8_t mPrivateKey[kP256_PrivateKey_Length] = {};
  bool mInitialized = false;
};

// --- Hashes, MACs and key derivation -------------------------------------------------------------

// SHA-256 of `data_length` bytes into 32 bytes at `out_buffer`.
CHIP_ERROR Hash_SHA256(const uint8_t* data, size_t data_length, uint8_t* out_buffer);

// SHA-256 over data given in pieces.
class Hash_SHA256_stream {
 public:
  Hash_SHA256_stream();
  ~Hash_SHA256_stream();
  Hash_SHA256_stream(const Hash_SHA256_stream&) = delete;
  Hash_SHA256_stream& operator=(const Hash_SHA256_stream&) = delete;

  CHIP_ERROR Begin();
  // CHIP_ERROR_INCORRECT_STATE before Begin.
  CHIP_ERROR AddData(const ByteSpan data);
  // The digest of what was added so far, without ending the stream. `out` needs 32 bytes
  // (else CHIP_ERROR_BUFFER_TOO_SMALL) and is shrunk to 32.
  CHIP_ERROR GetDigest(MutableByteSpan& out);
  // The digest; the stream must Begin again after.
  CHIP_ERROR Finish(MutableByteSpan& out);
  void Clear();

 private:
  // mbedTLS's context, kept opaque so that users of this header need not see mbedTLS.
  alignas(8) uint8_t mContext[128];
  bool mStarted = false;
};

class HMAC_sha {
 public:
  // HMAC-SHA-256; `out_length` must be 32 and the key must not be empty
  // (CHIP_ERROR_INVALID_ARGUMENT).
  CHIP_ERROR HMAC_SHA256(const uint8_t* key, size_t key_length, const uint8_t* message, size_t message_length,
                         uint8_t* out_buffer, size_t out_length);
};

class HKDF_sha {
 public:
  // HKDF-SHA-256 (RFC 5869). The secret must not be empty; salt and info may be; at most
  // 255 × 32 bytes of output (CHIP_ERROR_INVALID_ARGUMENT otherwise).
  CHIP_ERROR HKDF_SHA256(const uint8_t* secret, size_t secret_length, const uint8_t* salt, size_t salt_length,
                         const uint8_t* info, size_t info_length, uint8_t* out_buffer, size_t out_length);
};

class PBKDF2_sha256 {
 public:
  // PBKDF2 with HMAC-SHA-256 (RFC 8018). Password and salt must not be empty, the iteration
  // count and key length not 0 (CHIP_ERROR_INVALID_ARGUMENT otherwise).
  CHIP_ERROR pbkdf2_sha256(const uint8_t* password, size_t plen, const uint8_t* salt, size_t slen,
                           unsigned int iteration_count, uint32_t key_length, uint8_t* output);
};

// --- AES-128-CCM -----------------------------------------------------------------------------------

// Encrypts and authenticates: `ciphertext` gets as many bytes as the plaintext, `tag` the
// tag. The key is 16 bytes, the nonce 7-13 bytes, the tag 4-16 bytes and even; `aad` may be
// empty (CHIP_ERROR_INVALID_ARGUMENT otherwise). Input and output may be the same buffer.
CHIP_ERROR AES_CCM_encrypt(const uint8_t* plaintext, size_t plaintext_length, const uint8_t* aad, size_t aad_length,
                           const uint8_t* key, size_t key_length, const uint8_t* nonce, size_t nonce_length,
                           uint8_t* ciphertext, uint8_t* tag, size_t tag_length);
// Checks the tag and decrypts: CHIP_ERROR_INTERNAL when the tag does not match (the plaintext
// buffer is then wiped).
CHIP_ERROR AES_CCM_decrypt(const uint8_t* ciphertext, size_t ciphertext_length, const uint8_t* aad, size_t aad_length,
                           const uint8_t* tag, size_t tag_length, const uint8_t* key, size_t key_length,
                           const uint8_t* nonce, size_t nonce_length, uint8_t* plaintext);

// --- Random bytes --------------------------------------------------------------------------------

// `out_length` bytes from the application core's random generator; a null buffer or a length
// of 0 is CHIP_ERROR_INVALID_ARGUMENT.
CHIP_ERROR DRBG_get_bytes(uint8_t* out_buffer, size_t out_length);

// --- Signatures and requests ---------------------------------------------------------------------

// An ECDSA-Sig-Value (DER SEQUENCE of INTEGER r and s) to raw r, s of `fe_length_bytes` each.
// The whole input must be one strict DER structure whose integers are positive and fit the
// field; `out_raw_sig` is shrunk to 2 × fe_length_bytes.
CHIP_ERROR EcdsaAsn1SignatureToRaw(size_t fe_length_bytes, const ByteSpan& asn1_sig, MutableByteSpan& out_raw_sig);
// Raw r, s (exactly 2 × fe_length_bytes) to the DER ECDSA-Sig-Value; `out_asn1_sig` is shrunk
// to its length.
CHIP_ERROR EcdsaRawSignatureToAsn1(size_t fe_length_bytes, const ByteSpan& raw_sig, MutableByteSpan& out_asn1_sig);

// A PKCS #10 request (DER) for the key pair's public key, subject "O=CSR", signed with ECDSA
// and SHA-256 by the key pair. `csr_span` needs kMIN_CSR_Buffer_Size bytes
// (CHIP_ERROR_BUFFER_TOO_SMALL) and is shrunk to the request's length.
CHIP_ERROR GenerateCertificateSigningRequest(const P256Keypair* keypair, MutableByteSpan& csr_span);

// --- SPAKE2+ -------------------------------------------------------------------------------------

// The commissionee's SPAKE2+ verifier: w0 (32 bytes) and L = w1 × G (65 bytes), with w0s and
// w1s from PBKDF2-HMAC-SHA-256 over the passcode (4 bytes little-endian), as Matter
// commissioning defines them.
class Spake2pVerifier {
 public:
  // CHIP_ERROR_INVALID_ARGUMENT for an iteration count outside 1000-100000 or a salt outside
  // 16-32 bytes.
  CHIP_ERROR Generate(uint32_t pbkdf2IterCount, const ByteSpan& salt, uint32_t setupPin);
  // w0, then L: 97 bytes (`out` is shrunk to them; CHIP_ERROR_BUFFER_TOO_SMALL below).
  CHIP_ERROR Serialize(MutableByteSpan& outSerialized) const;
  // Exactly 97 bytes whose L is a point of the curve (CHIP_ERROR_INVALID_ARGUMENT otherwise).
  CHIP_ERROR Deserialize(const ByteSpan& inSerialized);

  // w0s and w1s (2 × kSpake2p_WS_Length bytes at `ws`).
  static CHIP_ERROR ComputeWS(uint32_t pbkdf2IterCount, const ByteSpan& salt, uint32_t setupPin, uint8_t* ws,
                              uint32_t ws_len);

  uint8_t mW0[kP256_FE_Length] = {};
  uint8_t mL[kP256_Point_Length] = {};
};


// One side of a SPAKE2+ exchange over P-256 with SHA-256, HKDF and HMAC, as Matter's PASE uses
// it: the prover (the commissioner, from the passcode's w0 and w1) or the verifier (the device,
// from the stored w0 and L), with empty identities and the hash of the PBKDF exchange as the
// context. Prover: ComputeRoundOne(nullptr) gives X; ComputeRoundTwo(Y) gives cA; KeyConfirm(cB).
// Verifier: ComputeRoundOne(X) gives Y; ComputeRoundTwo(X) gives cB; KeyConfirm(cA). Points
// from the peer must lie on the curve (CHIP_ERROR_INVALID_ARGUMENT); a confirmation that does
// not match is CHIP_ERROR_INTEGRITY_CHECK_FAILED. Calls out of order are
// CHIP_ERROR_INCORRECT_STATE. Secrets are wiped by Clear and on destruction.
class Spake2p_P256_SHA256_HKDF_HMAC {
 public:
  static constexpr size_t kConfirmLength = kSHA256_Hash_Length;
  static constexpr size_t kKeyLength = 16;

  Spake2p_P256_SHA256_HKDF_HMAC() = default;
  ~Spake2p_P256_SHA256_HKDF_HMAC() { Clear(); }
  Spake2p_P256_SHA256_HKDF_HMAC(const Spake2p_P256_SHA256_HKDF_HMAC&) = delete;
  Spake2p_P256_SHA256_HKDF_HMAC& operator=(const Spake2p_P256_SHA256_HKDF_HMAC&) = delete;

  // `context` of at most 32 bytes (the hash of the PBKDF exchange).
  CHIP_ERROR Init(const uint8_t* context, size_t context_len);
  CHIP_ERROR BeginVerifier(const uint8_t* w0, size_t w0_len, const uint8_t* L, size_t L_len);
  CHIP_ERROR BeginProver(const uint8_t* w0, size_t w0_len, const uint8_t* w1, size_t w1_len);
  // `out` needs 65 bytes; `out_len` is the room in, the length out.
  CHIP_ERROR ComputeRoundOne(const uint8_t* pab, size_t pab_len, uint8_t* out, size_t* out_len);
  // `out` needs 32 bytes.
  CHIP_ERROR ComputeRoundTwo(const uint8_t* in, size_t in_len, uint8_t* out, size_t* out_len);
  CHIP_ERROR KeyConfirm(const uint8_t* in, size_t in_len);
  // The shared secret Ke (16 bytes) once the peer's confirmation was checked.
  CHIP_ERROR GetKeys(MutableByteSpan& out) const;
  void Clear();

  // w0 and w1 (32 bytes each) of a passcode: its w0s and w1s reduced modulo the group order.
  static CHIP_ERROR ComputeW0W1(uint32_t pbkdf2IterCount, const ByteSpan& salt, uint32_t setupPin, uint8_t* w0,
                                uint8_t* w1);

 private:
  enum class State : uint8_t { kPreInit, kInit, kStarted, kRoundOne, kRoundTwo, kConfirmed };
  enum class Role : uint8_t { kNone, kProver, kVerifier };

  State mState = State::kPreInit;
  Role mRole = Role::kNone;
  uint8_t mContext[kSHA256_Hash_Length] = {};
  size_t mContextLength = 0;
  uint8_t mW0[kP256_FE_Length] = {};
  uint8_t mW1[kP256_FE_Length] = {};     // prover
  uint8_t mL[kP256_Point_Length] = {};   // verifier
  uint8_t mXY[kP256_FE_Length] = {};     // our random scalar
  uint8_t mX[kP256_Point_Length] = {};
  uint8_t mY[kP256_Point_Length] = {};
  uint8_t mKe[kKeyLength] = {};
  uint8_t mKcA[kKeyLength] = {};
  uint8_t mKcB[kKeyLength] = {};
};

}  // namespace Crypto
}  // namespace chip
