// AES-128-CCM.
#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "mbedtls/ccm.h"
#include "mbedtls/platform_util.h"

namespace chip {
namespace Crypto {

namespace {

// A null pointer is allowed only when its length is zero; the input and output are checked
// together against one length. The key must be exactly 16 bytes and the nonce 7 to 13 bytes. The
// tag must be an even length from 4 to 16, so a tag of 15 or 18 is rejected.
bool valid_parameters(const uint8_t* in, size_t length, const uint8_t* aad, size_t aad_length, const uint8_t* key,
                      size_t key_length, const uint8_t* nonce, size_t nonce_length, const uint8_t* out,
                      const uint8_t* tag, size_t tag_length) {
  if ((in == nullptr || out == nullptr) && length > 0) return false;
  if (aad == nullptr && aad_length > 0) return false;
  if (key == nullptr || key_length != kAES_CCM128_Key_Length) return false;
  if (nonce == nullptr || nonce_length < 7 || nonce_length > 13) return false;
  return tag != nullptr && tag_length >= 4 && tag_length <= 16 && tag_length % 2 == 0;
}

// The cipher context with the key set; `ok` tells whether that worked.
struct Ccm {
  // The key length is given in bits: 16 bytes becomes 128.
  Ccm(const uint8_t* key, size_t key_length) {
    mbedtls_ccm_init(&context);
    ok = mbedtls_ccm_setkey(&context, MBEDTLS_CIPHER_ID_AES, key, static_cast<unsigned>(key_length * 8)) == 0;
  }
  // Frees the context on every return path, including after a failed setkey.
  ~Ccm() { mbedtls_ccm_free(&context); }
  mbedtls_ccm_context context;
  bool ok;
};

}  // namespace

CHIP_ERROR AES_CCM_encrypt(const uint8_t* plaintext, size_t plaintext_length, const uint8_t* aad, size_t aad_length,
                           const uint8_t* key, size_t key_length, const uint8_t* nonce, size_t nonce_length,
                           uint8_t* ciphertext, uint8_t* tag, size_t tag_length) {
  if (!valid_parameters(plaintext, plaintext_length, aad, aad_length, key, key_length, nonce, nonce_length, ciphertext,
                        tag, tag_length)) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  Ccm ccm(key, key_length);
  // A rejected key is reported as internal rather than as an argument error.
  if (!ccm.ok) return CHIP_ERROR_INTERNAL;
  const int result = mbedtls_ccm_encrypt_and_tag(&ccm.context, plaintext_length, nonce, nonce_length, aad, aad_length,
                                                 plaintext, ciphertext, tag, tag_length);
  // Any mbedTLS error becomes CHIP_ERROR_INTERNAL.
  return result == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR AES_CCM_decrypt(const uint8_t* ciphertext, size_t ciphertext_length, const uint8_t* aad, size_t aad_length,
                           const uint8_t* tag, size_t tag_length, const uint8_t* key, size_t key_length,
                           const uint8_t* nonce, size_t nonce_length, uint8_t* plaintext) {
  if (!valid_parameters(ciphertext, ciphertext_length, aad, aad_length, key, key_length, nonce, nonce_length,
                        plaintext, tag, tag_length)) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  Ccm ccm(key, key_length);
  if (!ccm.ok) return CHIP_ERROR_INTERNAL;
  // mbedTLS wipes the output itself when the tag does not match.
  const int result = mbedtls_ccm_auth_decrypt(&ccm.context, ciphertext_length, nonce, nonce_length, aad, aad_length,
                                              ciphertext, plaintext, tag, tag_length);
  // A tag mismatch also gives CHIP_ERROR_INTERNAL, so callers cannot tell a failed authentication
  // apart from other mbedTLS errors.
  return result == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

}  // namespace Crypto
}  // namespace chip
