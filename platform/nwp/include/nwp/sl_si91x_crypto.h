// The network processor's crypto engine: AES, SHA, HMAC, ECDSA, key wrapping and the true
// random generator. Same calling rules as sl_wifi.h (threads, after sl_net_init); each call is
// one request to the network processor, serialised with every other.
//
// Keys are given plain or wrapped. A wrapped key is one the network processor has encrypted
// with its own device-unique key (sl_si91x_wrap): it can be used only by that network
// processor, and only with the wrap mode and wrap IV it was made with.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nwp/sl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

// Answers of the network processor's crypto engine.
#define SL_STATUS_SI91X_WRAP_NOT_SUPPORTED ((sl_status_t)0x1CCA1)  // this network processor cannot wrap keys
#define SL_STATUS_SI91X_TRNG_NOT_READY ((sl_status_t)0xB62)        // no random numbers yet: ask again

// Key kinds of a request.
#define SL_SI91X_TRANSPARENT_KEY 0u  // the key's plain bytes
#define SL_SI91X_WRAPPED_KEY 1u      // a key made by sl_si91x_wrap

#define SL_SI91X_WRAP_IV_MODE_CBC 1u
#define SL_SI91X_WRAP_IV_SIZE 16u
// A wrapped key that is not an HMAC key has this many bytes, whatever its plain size (up to 32).
#define SL_SI91X_WRAPPED_KEY_SIZE 32u

// Largest message of one AES request.
#define SL_SI91X_AES_MAX_MESSAGE 1400u
// Largest message of one SHA or HMAC request (an HMAC request carries its key beside it, up to
// 996 bytes).
#define SL_SI91X_SHA_MAX_MESSAGE 3000u
// Largest random request.
#define SL_SI91X_TRNG_MAX_BYTES 1024u

// How a request's key is given. `key` points to `key_size` bytes (plain) or to the wrapped key
// (SL_SI91X_WRAPPED_KEY_SIZE bytes, or `key_size` for HMAC keys).
typedef struct {
  uint32_t key_type;  // SL_SI91X_TRANSPARENT_KEY or SL_SI91X_WRAPPED_KEY
  uint32_t key_size;  // bytes of the plain key
  uint32_t key_slot;  // 0: the key travels with the request
  uint32_t wrap_iv_mode;
  uint8_t wrap_iv[SL_SI91X_WRAP_IV_SIZE];
  const uint8_t* key;
} sl_si91x_key_config_t;

// --- AES ---------------------------------------------------------------------------------------
#define SL_SI91X_AES_CBC 1u
#define SL_SI91X_AES_ECB 2u
#define SL_SI91X_AES_CTR 3u
#define SL_SI91X_AES_ENCRYPT 1u
#define SL_SI91X_AES_DECRYPT 2u

typedef struct {
  uint8_t aes_mode;         // SL_SI91X_AES_*
  uint8_t encrypt_decrypt;  // SL_SI91X_AES_ENCRYPT or _DECRYPT
  uint16_t msg_length;      // a multiple of 16, at most SL_SI91X_AES_MAX_MESSAGE
  const uint8_t* msg;
  const uint8_t* iv;        // 16 bytes; null in ECB
  sl_si91x_key_config_t key_config;  // key_size 16, 24 or 32
} sl_si91x_aes_config_t;

// Encrypts or decrypts `msg_length` bytes into `output`.
sl_status_t sl_si91x_aes(const sl_si91x_aes_config_t* config, uint8_t* output);

// --- SHA ---------------------------------------------------------------------------------------
#define SL_SI91X_SHA_1 1u
#define SL_SI91X_SHA_256 2u
#define SL_SI91X_SHA_384 3u
#define SL_SI91X_SHA_512 4u
#define SL_SI91X_SHA_224 5u

// The digest (20, 32, 48, 64 or 28 bytes by mode) of `msg_length` bytes.
sl_status_t sl_si91x_sha(uint8_t sha_mode, const uint8_t* msg, uint16_t msg_length, uint8_t* digest);

// --- HMAC --------------------------------------------------------------------------------------
#define SL_SI91X_HMAC_SHA_1 1u
#define SL_SI91X_HMAC_SHA_256 2u
#define SL_SI91X_HMAC_SHA_384 3u
#define SL_SI91X_HMAC_SHA_512 4u

typedef struct {
  uint8_t hmac_sha_mode;  // SL_SI91X_HMAC_SHA_*
  uint8_t reserved;
  uint16_t msg_length;
  const uint8_t* msg;
  sl_si91x_key_config_t key_config;  // key_size up to 996
} sl_si91x_hmac_config_t;

// The HMAC (20, 32, 48 or 64 bytes by mode) of the message.
sl_status_t sl_si91x_hmac(const sl_si91x_hmac_config_t* config, uint8_t* output);

// --- ECDSA -------------------------------------------------------------------------------------
#define SL_SI91X_ECDSA_SIGN 2u
#define SL_SI91X_ECDSA_VERIFY 3u
#define SL_SI91X_ECC_SECP256R1 7u
#define SL_SI91X_ECC_SECP224R1 14u
#define SL_SI91X_ECDSA_SHA_256 1u
#define SL_SI91X_ECDSA_SHA_384 2u
#define SL_SI91X_ECDSA_SHA_512 3u

typedef struct {
  uint8_t ecdsa_operation;  // SL_SI91X_ECDSA_SIGN or _VERIFY
  uint8_t curve_id;         // SL_SI91X_ECC_*
  uint8_t sha_mode;         // SL_SI91X_ECDSA_SHA_*: the message is hashed with it
  uint8_t key_type;         // SL_SI91X_TRANSPARENT_KEY or SL_SI91X_WRAPPED_KEY (private key)
  uint8_t private_key_length;  // sign: 28 or 32 plain, 32 wrapped
  uint8_t public_key_length;   // verify: 57 or 65 (0x04, X, Y)
  uint8_t signature_length;    // sign: the output's capacity, then the signature's length;
                               // verify: the signature's length
  uint8_t reserved;
  uint32_t key_size;
  uint32_t key_slot;
  uint32_t wrap_iv_mode;
  uint8_t wrap_iv[SL_SI91X_WRAP_IV_SIZE];
  const uint8_t* private_key;
  const uint8_t* public_key;
  const uint8_t* msg;
  uint16_t msg_length;
  const uint8_t* signature;  // verify: the DER signature
} sl_si91x_ecdsa_config_t;

// Sign: the DER signature goes to `output` (capacity `signature_length`) and its length to
// `signature_length`. Verify: one byte, 1 when the signature is good, 0 when not.
sl_status_t sl_si91x_ecdsa(sl_si91x_ecdsa_config_t* config, uint8_t* output);

// --- Key wrapping ------------------------------------------------------------------------------
typedef struct {
  uint32_t key_type;       // SL_SI91X_TRANSPARENT_KEY
  uint32_t key_size;       // plain bytes: up to 32, or up to 996 for HMAC keys
  uint32_t padding;        // 1 for HMAC keys: the wrapped key keeps `key_size` bytes
  uint32_t hmac_sha_mode;  // SL_SI91X_HMAC_SHA_* when `padding` is 1
  uint32_t wrap_iv_mode;   // SL_SI91X_WRAP_IV_MODE_CBC
  uint8_t wrap_iv[SL_SI91X_WRAP_IV_SIZE];
  uint8_t key_buffer[SL_SI91X_AES_MAX_MESSAGE];
} sl_si91x_wrap_config_t;

// Wraps the key into `output`: `key_size` bytes with padding, SL_SI91X_WRAPPED_KEY_SIZE
// without. SL_STATUS_SI91X_WRAP_NOT_SUPPORTED on a network processor without wrapping.
sl_status_t sl_si91x_wrap(const sl_si91x_wrap_config_t* config, uint8_t* output);

// --- True random generator ---------------------------------------------------------------------

// Checks the generator's entropy source.
sl_status_t sl_si91x_trng_entropy(void);
// Programs the generator's key: `key_length` 32-bit words (4).
sl_status_t sl_si91x_trng_program_key(const uint32_t* trng_key, uint16_t key_length);
// `length` (1-1024) random bytes; SL_STATUS_SI91X_TRNG_NOT_READY while the generator has none
// yet (ask again).
sl_status_t sl_si91x_trng_get_random_num(uint8_t* random_number, uint16_t length);

#ifdef __cplusplus
}
#endif
