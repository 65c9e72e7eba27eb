// The crypto engine of the network processor (NWP): key objects, AES, SHA, HMAC, ECDSA, key
// wrapping and the true random generator, plus the public key and the certificate request of a
// private key, which are made locally (PSA crypto and mbedTLS in the firmware).
//
// A wrapped key is one the NWP has encrypted with its own device-unique key: only that NWP can
// use it, and its plain form never leaves the NWP again. Wrapped keys are made and used with one
// fixed wrap IV, a build setting (TALOVAR_CRYPTO_WRAP_IV); keys wrapped with one value are
// unusable with another.
//
// Calling rules: threads only (every operation is a round trip to the NWP, which must have been
// started by the Wi-Fi service). Functions keep no shared state; the NWP driver serialises the
// engine's requests. A null handle, output pointer or buffer, or an out-of-range mode stops the
// system (broken invariant). Wrong key types, lengths and sizes return
// QuorHalCryptoStatusInvalidParameter before the NWP is touched; NWP failures are logged (tag
// "Crypto") and return QuorHalCryptoStatusDriverError.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- Keys -----------------------------------------------------------------------------------

// Key types and flags come back from flash as stored, any 32-bit value: in C++ the two
// enumerations take a fixed 32-bit base so that every such value is a valid one to hold and
// compare (and is refused by value, not by undefined behaviour).
#ifdef __cplusplus
#define QUOR_HAL_CRYPTO_ENUM32 : uint32_t
#else
#define QUOR_HAL_CRYPTO_ENUM32
#endif

typedef enum QUOR_HAL_CRYPTO_ENUM32 {
  QuorHalCryptoKeyTypeAes128 = 0,               // 16 bytes
  QuorHalCryptoKeyTypeAes192 = 1,               // 24 bytes
  QuorHalCryptoKeyTypeAes256 = 2,               // 32 bytes
  QuorHalCryptoKeyTypeHmacSha1 = 3,             // any length
  QuorHalCryptoKeyTypeHmacSha256 = 4,           // any length
  QuorHalCryptoKeyTypeHmacSha384 = 5,           // any length
  QuorHalCryptoKeyTypeHmacSha512 = 6,           // any length
  QuorHalCryptoKeyTypeEcdsaPriv224 = 7,         // 28 bytes
  QuorHalCryptoKeyTypeEcdsaPriv256 = 8,         // 32 bytes
  QuorHalCryptoKeyTypeEcdsaPub224 = 9,          // 57 bytes: 0x04, X, Y
  QuorHalCryptoKeyTypeEcdsaPub256 = 10,         // 65 bytes: 0x04, X, Y
  QuorHalCryptoKeyTypeCsrDerEcdsa256 = 11,      // records of the key storage, any length
  QuorHalCryptoKeyTypeCrtDerEcdsa256 = 12,
  QuorHalCryptoKeyTypeMatterAttestation = 13,
  QuorHalCryptoKeyTypeMatterSetup = 14,
  QuorHalCryptoKeyTypeMatterDeviceInfo = 15,
} QuorHalCryptoKeyType;

typedef enum QUOR_HAL_CRYPTO_ENUM32 {
  QuorHalCryptoKeyFlagNone = 0,
  QuorHalCryptoKeyFlagWrap = 1,  // `data` is a wrapped key
} QuorHalCryptoKeyFlag;

#define QUOR_HAL_CRYPTO_KEY_DATA_SIZE 996u

// One key, certificate or record, on the heap. The fields are public because the key storage
// stores them as they are; make keys only with the functions below.
typedef struct {
  QuorHalCryptoKeyType type;    // 32-bit
  QuorHalCryptoKeyFlag flags;   // 32-bit
  uint16_t length;              // valid bytes in data
  uint8_t data[QUOR_HAL_CRYPTO_KEY_DATA_SIZE];
} QuorHalCryptoKey;

typedef enum {
  QuorHalCryptoStatusOk = 0,
  QuorHalCryptoStatusFail = 1,
  QuorHalCryptoStatusFailWrite = 2,
  QuorHalCryptoStatusStorageFull = 3,
  QuorHalCryptoStatusDuplicate = 4,
  QuorHalCryptoStatusNotFound = 5,
  QuorHalCryptoStatusErrorCrc = 6,
  QuorHalCryptoStatusUnavailable = 7,
  QuorHalCryptoStatusInvalidParameter = 8,
  QuorHalCryptoStatusDriverError = 9,
} QuorHalCryptoStatus;

// --- Modes ----------------------------------------------------------------------------------

typedef enum {
  QuorHalCryptoAesModeCbc = 0,
  QuorHalCryptoAesModeEcb = 1,
  QuorHalCryptoAesModeCtr = 2,
} QuorHalCryptoAesMode;

typedef enum {
  QuorHalCryptoEcdsaModeSha256 = 0,
  QuorHalCryptoEcdsaModeSha384 = 1,
  QuorHalCryptoEcdsaModeSha512 = 2,
} QuorHalCryptoEcdsaMode;

// Digest lengths 20, 32, 48, 64 and 28 bytes.
typedef enum {
  QuorHalCryptoShaModeSha1 = 0,
  QuorHalCryptoShaModeSha256 = 1,
  QuorHalCryptoShaModeSha384 = 2,
  QuorHalCryptoShaModeSha512 = 3,
  QuorHalCryptoShaModeSha244 = 4,  // SHA-224
  QuorHalCryptoShaModeMax = 5,
} QuorHalCryptoShaMode;

// Key types 3, 4, 5, 6; digest lengths 20, 32, 48, 64 bytes.
typedef enum {
  QuorHalCryptoHmacShaModeSha1 = 0,
  QuorHalCryptoHmacShaModeSha256 = 1,
  QuorHalCryptoHmacShaModeSha384 = 2,
  QuorHalCryptoHmacShaModeSha512 = 3,
} QuorHalCryptoHmacShaMode;

// Operation handles: each holds the NWP driver's request for its operation, bound to one key,
// which must outlive the handle.
typedef struct QuorHalCryptoAes QuorHalCryptoAes;
typedef struct QuorHalCryptoEcdsaSign QuorHalCryptoEcdsaSign;
typedef struct QuorHalCryptoEcdsaVerify QuorHalCryptoEcdsaVerify;
typedef struct QuorHalCryptoHmac QuorHalCryptoHmac;

// --- Key objects (no NWP needed; any thread) --------------------------------------------------

// A new plain key of `type` holding `length` bytes of `data` (null `data` only with length 0).
// InvalidParameter when `type` is not one of the 16 types, when the type has a fixed length
// (AES, ECDSA) that `length` differs from, or when `length` exceeds 996.
QuorHalCryptoStatus quor_hal_crypto_key_init_raw(QuorHalCryptoKey** out, QuorHalCryptoKeyType type,
                                                 const uint8_t* data, size_t length);

// A new plain HMAC key of the mode's key type (any length up to 996; above: InvalidParameter).
QuorHalCryptoStatus quor_hal_crypto_key_init_hmac(QuorHalCryptoKey** out, QuorHalCryptoHmacShaMode mode,
                                                  const uint8_t* data, size_t length);

// Wipes the 996 data bytes, then frees the key. Null does nothing.
void quor_hal_crypto_key_free(QuorHalCryptoKey* key);

// Whether the key's data is a wrapped key (flag bit 0).
bool quor_hal_crypto_key_is_wrapped(const QuorHalCryptoKey* key);

// "AES-128", "SHA-256", "ECDSA-256-pub", "Matter Setup", ...; "Unknown" for any other value.
const char* quor_hal_crypto_get_key_type_name(QuorHalCryptoKeyType type);

// --- Keys made by the NWP ---------------------------------------------------------------------

// A random plain key from the TRNG: types 0-8 only (lengths 16, 24, 32, 20, 32, 48, 64, 28, 32),
// InvalidParameter for the others.
QuorHalCryptoStatus quor_hal_crypto_gen_random_key(QuorHalCryptoKey** out, QuorHalCryptoKeyType type);

// The NWP wraps `key` into a new key of the same type with the Wrap flag; its length is the
// plain length for HMAC keys and 32 for the others. InvalidParameter for a key already wrapped;
// Unavailable when this NWP cannot wrap.
QuorHalCryptoStatus quor_hal_crypto_wrap_key(const QuorHalCryptoKey* key, QuorHalCryptoKey** wrapped_out);

// Ok when this NWP can wrap keys, Unavailable when it cannot, DriverError when asking failed.
QuorHalCryptoStatus quor_hal_crypto_is_key_wrapping_supported(void);

// The public key (type 9 or 10, uncompressed point) of a plain ECDSA private key (type 7 or 8;
// anything else, wrapped keys included: InvalidParameter). Local, with PSA crypto.
QuorHalCryptoStatus quor_hal_crypto_gen_asymmetric_pub_key(const QuorHalCryptoKey* priv, QuorHalCryptoKey** pub_out);

// A DER certificate signing request (type 11) signed with a plain P-256 private key (type 8, not
// wrapped; else InvalidParameter), for `subject_name` in mbedTLS's form ("CN=dev,O=Talovar").
// Local, with PSA crypto and mbedTLS.
QuorHalCryptoStatus quor_hal_crypto_gen_csr_der_ecdsa256(const QuorHalCryptoKey* priv, QuorHalCryptoKey** csr_out,
                                                         const char* subject_name);

// --- Operations -------------------------------------------------------------------------------

// AES with a key of type 0-2 (plain or wrapped; other types: InvalidParameter). `len` must be a
// multiple of 16 and at most 1400; `iv` (16 bytes) is needed in every mode but ECB.
QuorHalCryptoStatus quor_hal_crypto_aes_init(QuorHalCryptoAes** out, QuorHalCryptoAesMode mode,
                                             const QuorHalCryptoKey* key);
QuorHalCryptoStatus quor_hal_crypto_aes_encrypt(QuorHalCryptoAes* handle, const uint8_t* iv, const uint8_t* in,
                                                uint16_t len, uint8_t* out);
QuorHalCryptoStatus quor_hal_crypto_aes_decrypt(QuorHalCryptoAes* handle, const uint8_t* iv, const uint8_t* in,
                                                uint16_t len, uint8_t* out);
void quor_hal_crypto_aes_deinit(QuorHalCryptoAes* handle);

// ECDSA signing with a private key of type 7 or 8, plain or wrapped. `*out_len` is the capacity
// of `out` (at most 255) and receives the DER signature's length.
QuorHalCryptoStatus quor_hal_crypto_ecdsa_sign_init(QuorHalCryptoEcdsaSign** out, QuorHalCryptoEcdsaMode mode,
                                                    const QuorHalCryptoKey* key);
QuorHalCryptoStatus quor_hal_crypto_ecdsa_sign(QuorHalCryptoEcdsaSign* handle, const uint8_t* in, uint16_t len,
                                               uint8_t* out, size_t* out_len);
void quor_hal_crypto_ecdsa_sign_deinit(QuorHalCryptoEcdsaSign* handle);

// ECDSA verification with a public key of type 9 or 10 and a DER signature: Ok when it
// verifies, Fail when it does not.
QuorHalCryptoStatus quor_hal_crypto_ecdsa_verify_init(QuorHalCryptoEcdsaVerify** out, QuorHalCryptoEcdsaMode mode,
                                                      const QuorHalCryptoKey* key);
QuorHalCryptoStatus quor_hal_crypto_ecdsa_verify(QuorHalCryptoEcdsaVerify* handle, const uint8_t* in, uint16_t len,
                                                 const uint8_t* signature, uint16_t signature_len);
void quor_hal_crypto_ecdsa_verify_deinit(QuorHalCryptoEcdsaVerify* handle);

// HMAC with a key of type 3-6 (plain or wrapped), its mode given by the key's type. `out_len`
// must be the mode's digest length.
QuorHalCryptoStatus quor_hal_crypto_hmac_init(QuorHalCryptoHmac** out, const QuorHalCryptoKey* key);
QuorHalCryptoStatus quor_hal_crypto_hmac_digest(QuorHalCryptoHmac* handle, const uint8_t* in, uint16_t len,
                                                uint8_t* out, size_t out_len);
void quor_hal_crypto_hmac_deinit(QuorHalCryptoHmac* handle);

// The digest of `len` bytes; `digest_len` must be the mode's digest length.
QuorHalCryptoStatus quor_hal_crypto_sha(QuorHalCryptoShaMode mode, const uint8_t* msg, uint16_t len, uint8_t* digest,
                                        size_t digest_len);

// `size` (1-1024) bytes from the NWP's true random generator.
QuorHalCryptoStatus quor_hal_crypto_gen_random_buf(uint8_t* buf, size_t size);

#ifdef __cplusplus
}
#endif
