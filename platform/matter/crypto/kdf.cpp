// HMAC-SHA-256, HKDF-SHA-256 and PBKDF2-HMAC-SHA-256.
#include "crypto/CHIPCryptoPAL.h"
#include "mbedtls/hkdf.h"
#include "mbedtls/md.h"
#include "mbedtls/pkcs5.h"

namespace chip {
namespace Crypto {

namespace {
// Every routine below looks up the SHA-256 descriptor through this helper, so all three primitives
// share one digest choice.
const mbedtls_md_info_t* sha256() { return mbedtls_md_info_from_type(MBEDTLS_MD_SHA256); }
}  // namespace

CHIP_ERROR HMAC_sha::HMAC_SHA256(const uint8_t* key, size_t key_length, const uint8_t* message,
                                 size_t message_length, uint8_t* out_buffer, size_t out_length) {
  // A null message is accepted only with length 0, so an empty MAC input works. The output must be
  // exactly one 32-byte digest, not merely at least that large: a 33-byte buffer with out_length
  // 33 is refused.
  if (key == nullptr || key_length == 0 || (message == nullptr && message_length > 0) || out_buffer == nullptr ||
      out_length != kSHA256_Hash_Length) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  return mbedtls_md_hmac(sha256(), key, key_length, message, message_length, out_buffer) == 0 ? CHIP_NO_ERROR
                                                                                              : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR HKDF_sha::HKDF_SHA256(const uint8_t* secret, size_t secret_length, const uint8_t* salt,
                                 size_t salt_length, const uint8_t* info, size_t info_length, uint8_t* out_buffer,
                                 size_t out_length) {
  // The cap is the HKDF limit of 255 blocks of one digest each, 255 * 32 = 8160 bytes. Salt and
  // info, like the message above, may be null only when their length is 0.
  if (secret == nullptr || secret_length == 0 || (salt == nullptr && salt_length > 0) ||
      (info == nullptr && info_length > 0) || out_buffer == nullptr || out_length == 0 ||
      out_length > 255 * kSHA256_Hash_Length) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  // The mbedTLS call takes the salt before the secret, the reverse of this method's parameter
  // order.
  return mbedtls_hkdf(sha256(), salt, salt_length, secret, secret_length, info, info_length, out_buffer,
                      out_length) == 0
             ? CHIP_NO_ERROR
             : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR PBKDF2_sha256::pbkdf2_sha256(const uint8_t* password, size_t plen, const uint8_t* salt, size_t slen,
                                        unsigned int iteration_count, uint32_t key_length, uint8_t* output) {
  // Unlike the HKDF salt, the PBKDF2 salt may not be empty, and zero iterations are refused.
  if (password == nullptr || plen == 0 || salt == nullptr || slen == 0 || iteration_count == 0 ||
      key_length == 0 || output == nullptr) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  // Init comes before setup, so the free after it is valid whether or not setup succeeded.
  mbedtls_md_context_t md;
  mbedtls_md_init(&md);
  // The last argument 1 asks for an HMAC-capable context, which the PBKDF2 routine needs because
  // it computes HMACs on this context.
  int result = mbedtls_md_setup(&md, sha256(), 1);
  if (result == 0) result = mbedtls_pkcs5_pbkdf2_hmac(&md, password, plen, salt, slen, iteration_count, key_length, output);
  mbedtls_md_free(&md);
  return result == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

}  // namespace Crypto
}  // namespace chip
