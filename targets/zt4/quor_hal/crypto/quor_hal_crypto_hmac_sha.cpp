// HMAC and SHA on the network processor's engine.
#include <stdlib.h>
#include <string.h>

#include "nwp/sl_si91x_crypto.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal_crypto_internal.h"

// The key copy lives on the heap because an HMAC key may be any length up to 996 bytes.
struct QuorHalCryptoHmac {
  sl_si91x_hmac_config_t request;
  uint8_t* key;  // the handle's own copy, on the heap
  size_t digest_length;
};

namespace {

using quor_hal_crypto::kTag;

// Digest lengths by SHA mode, and the engine's values.
constexpr size_t kShaDigest[] = {20, 32, 48, 64, 28};
// Both tables are indexed by QuorHalCryptoShaMode 0-4. The first four entries also serve the HMAC
// modes, whose values are the same 0-3.
constexpr uint8_t kShaEngine[] = {SL_SI91X_SHA_1, SL_SI91X_SHA_256, SL_SI91X_SHA_384, SL_SI91X_SHA_512,
                                  SL_SI91X_SHA_224};

}  // namespace

extern "C" {

QuorHalCryptoStatus quor_hal_crypto_hmac_init(QuorHalCryptoHmac** out, const QuorHalCryptoKey* key) {
  quor_check(out != nullptr && key != nullptr);
  // Only key types 3-6 (HmacSha1 to HmacSha512) pass this check.
  if (key->type < QuorHalCryptoKeyTypeHmacSha1 || key->type > QuorHalCryptoKeyTypeHmacSha512) {
    return QuorHalCryptoStatusInvalidParameter;
  }
  // For example, HmacSha384 (5) gives mode 2, a 48-byte digest and engine mode SL_SI91X_HMAC_SHA_1
  // + 2. This relies on the engine's HMAC values being consecutive in the same order.
  const uint32_t mode = key->type - QuorHalCryptoKeyTypeHmacSha1;  // QuorHalCryptoHmacShaMode
  auto* handle = static_cast<QuorHalCryptoHmac*>(malloc(sizeof(QuorHalCryptoHmac)));
  handle->digest_length = kShaDigest[mode];
  // At least one byte is allocated, so even a zero-length key gets a real allocation to point at.
  handle->key = static_cast<uint8_t*>(malloc(key->length == 0 ? 1 : key->length));
  memcpy(handle->key, key->data, key->length);
  sl_si91x_hmac_config_t& request = handle->request;
  request.hmac_sha_mode = static_cast<uint8_t>(SL_SI91X_HMAC_SHA_1 + mode);
  // This field is also the length wiped at deinit.
  request.key_config.key_size = key->length;
  request.key_config.key_slot = 0;
  request.key_config.key = handle->key;
  if (quor_hal_crypto_key_is_wrapped(key)) {
    request.key_config.key_type = SL_SI91X_WRAPPED_KEY;
    request.key_config.wrap_iv_mode = SL_SI91X_WRAP_IV_MODE_CBC;
    quor_hal_crypto::copy_wrap_iv(request.key_config.wrap_iv);
  } else {
    request.key_config.key_type = SL_SI91X_TRANSPARENT_KEY;
  }
  *out = handle;
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus quor_hal_crypto_hmac_digest(QuorHalCryptoHmac* handle, const uint8_t* in, uint16_t len,
                                                uint8_t* out, size_t out_len) {
  quor_check(handle != nullptr && (in != nullptr || len == 0) && out != nullptr);
  // The output size must equal the digest size exactly, e.g. 32 for an HmacSha256 key.
  if (out_len != handle->digest_length) return QuorHalCryptoStatusInvalidParameter;
  handle->request.msg = in;
  handle->request.msg_length = len;
  const sl_status_t status = sl_si91x_hmac(&handle->request, out);
  handle->request.msg = nullptr;
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to compute HMAC, , Error Code : 0x%08lX", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusDriverError;
  }
  return QuorHalCryptoStatusOk;
}

void quor_hal_crypto_hmac_deinit(QuorHalCryptoHmac* handle) {
  quor_check(handle != nullptr);
  // Wipes as many bytes as init copied, so a zero-length key wipes nothing.
  quor_hal_crypto::wipe(handle->key, handle->request.key_config.key_size);
  free(handle->key);
  free(handle);
}

QuorHalCryptoStatus quor_hal_crypto_sha(QuorHalCryptoShaMode mode, const uint8_t* msg, uint16_t len, uint8_t* digest,
                                        size_t digest_len) {
  // Crashes before the mode can index either table.
  if (static_cast<uint32_t>(mode) >= QuorHalCryptoShaModeMax) quor_crash("Invalid SHA mode");
  quor_check((msg != nullptr || len == 0) && digest != nullptr);
  // For example, SHA-224 (mode 4) needs exactly 28 bytes, and SHA-512 needs 64.
  if (digest_len != kShaDigest[mode]) return QuorHalCryptoStatusInvalidParameter;
  const sl_status_t status = sl_si91x_sha(kShaEngine[mode], msg, len, digest);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed, Error Code : 0x%08lX", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusDriverError;
  }
  return QuorHalCryptoStatusOk;
}

}  // extern "C"
