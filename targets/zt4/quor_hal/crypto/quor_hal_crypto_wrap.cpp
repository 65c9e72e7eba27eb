// Key wrapping: the network processor encrypts a key with its device-unique key.
#include <stdlib.h>
#include <string.h>

#include "nwp/sl_si91x_crypto.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal_crypto_internal.h"

namespace {

using quor_hal_crypto::kTag;

bool is_hmac(QuorHalCryptoKeyType type) {
  return type >= QuorHalCryptoKeyTypeHmacSha1 && type <= QuorHalCryptoKeyTypeHmacSha512;
}

}  // namespace

extern "C" {

QuorHalCryptoStatus quor_hal_crypto_wrap_key(const QuorHalCryptoKey* key, QuorHalCryptoKey** wrapped_out) {
  quor_check(key != nullptr && wrapped_out != nullptr);
  if (key->length > SL_SI91X_AES_MAX_MESSAGE || quor_hal_crypto_key_is_wrapped(key)) {
    return QuorHalCryptoStatusInvalidParameter;
  }
  // Only keys the engine can use wrapped: a wrapped key other than HMAC has 32 bytes, so a
  // public key or a record (up to 996 bytes) would come back cut short.
  if (static_cast<uint32_t>(key->type) > QuorHalCryptoKeyTypeEcdsaPriv256) return QuorHalCryptoStatusInvalidParameter;
  const bool hmac = is_hmac(key->type);

  auto* request = static_cast<sl_si91x_wrap_config_t*>(malloc(sizeof(sl_si91x_wrap_config_t)));
  request->key_type = SL_SI91X_TRANSPARENT_KEY;
  request->key_size = key->length;
  request->padding = hmac ? 1 : 0;
  request->hmac_sha_mode = hmac ? SL_SI91X_HMAC_SHA_1 + (key->type - QuorHalCryptoKeyTypeHmacSha1) : 0;
  request->wrap_iv_mode = SL_SI91X_WRAP_IV_MODE_CBC;
  quor_hal_crypto::copy_wrap_iv(request->wrap_iv);
  memcpy(request->key_buffer, key->data, key->length);

  const uint16_t wrapped_length = hmac ? key->length : SL_SI91X_WRAPPED_KEY_SIZE;
  QuorHalCryptoKey* wrapped = quor_hal_crypto::key_alloc(key->type, QuorHalCryptoKeyFlagWrap, nullptr, 0);
  const sl_status_t status = sl_si91x_wrap(request, wrapped->data);
  // The request held the plain key.
  quor_hal_crypto::wipe(request, sizeof *request);
  free(request);

  if (status == SL_STATUS_OK) {
    wrapped->length = wrapped_length;
    *wrapped_out = wrapped;
    return QuorHalCryptoStatusOk;
  }
  quor_hal_crypto_key_free(wrapped);
  if (status == SL_STATUS_SI91X_WRAP_NOT_SUPPORTED) return QuorHalCryptoStatusUnavailable;
  QUOR_LOG_E(kTag, "Failed to wrap key: 0x%08lX", static_cast<unsigned long>(status));
  return QuorHalCryptoStatusDriverError;
}

QuorHalCryptoStatus quor_hal_crypto_is_key_wrapping_supported(void) {
  static const uint8_t kZeros[16] = {};
  QuorHalCryptoKey* key = nullptr;
  quor_check(quor_hal_crypto_key_init_raw(&key, QuorHalCryptoKeyTypeAes128, kZeros, sizeof kZeros) ==
             QuorHalCryptoStatusOk);
  QuorHalCryptoKey* wrapped = nullptr;
  const QuorHalCryptoStatus status = quor_hal_crypto_wrap_key(key, &wrapped);
  quor_hal_crypto_key_free(key);
  quor_hal_crypto_key_free(wrapped);
  return status;
}

}  // extern "C"
