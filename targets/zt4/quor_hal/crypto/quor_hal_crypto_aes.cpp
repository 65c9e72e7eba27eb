// AES on the network processor's engine.
#include <stdlib.h>
#include <string.h>

#include "nwp/sl_si91x_crypto.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal_crypto_internal.h"

// Each handle holds its own copy of the key bytes, so the caller's key object is read only here at
// init. The request's key pointer points into this copy.
struct QuorHalCryptoAes {
  sl_si91x_aes_config_t request;
  uint8_t key[SL_SI91X_WRAPPED_KEY_SIZE];
};

namespace {

using quor_hal_crypto::kTag;

// Indexed by QuorHalCryptoAesMode (CBC 0, ECB 1, CTR 2), so the order must match that enumeration.
constexpr uint8_t kEngineMode[] = {SL_SI91X_AES_CBC, SL_SI91X_AES_ECB, SL_SI91X_AES_CTR};

// Shared by encrypt and decrypt: fills the per-call fields of the handle's stored request, runs
// one engine request, then clears the caller pointers again.
QuorHalCryptoStatus crypt(QuorHalCryptoAes* handle, uint8_t direction, const uint8_t* iv, const uint8_t* in,
                          uint16_t len, uint8_t* out) {
  quor_check(handle != nullptr && in != nullptr && out != nullptr);
  const bool ecb = handle->request.aes_mode == SL_SI91X_AES_ECB;
  // For example, a 32-byte CBC message with an IV passes, while 20 bytes, or CBC or CTR with a
  // null IV, returns InvalidParameter. ECB needs no IV.
  if (len % 16 != 0 || len > SL_SI91X_AES_MAX_MESSAGE || (iv == nullptr && !ecb)) {
    return QuorHalCryptoStatusInvalidParameter;
  }
  sl_si91x_aes_config_t& request = handle->request;
  request.encrypt_decrypt = direction;
  request.msg = in;
  request.msg_length = len;
  // In ECB any IV the caller passes is ignored and not handed to the engine.
  request.iv = ecb ? nullptr : iv;
  // Set on every call so the request always uses the handle's own key copy.
  request.key_config.key = handle->key;
  const sl_status_t status = sl_si91x_aes(&request, out);
  // Cleared so the handle keeps no pointers into caller buffers between calls.
  request.msg = nullptr;
  request.iv = nullptr;
  if (status == SL_STATUS_OK) return QuorHalCryptoStatusOk;
  if (direction == SL_SI91X_AES_ENCRYPT) {
    QUOR_LOG_E(kTag, "AES encryption failed, Error Code : 0x%08lX", static_cast<unsigned long>(status));
  } else {
    QUOR_LOG_E(kTag, "AES decryption failed, Error Code : 0x%08lX", static_cast<unsigned long>(status));
  }
  return QuorHalCryptoStatusDriverError;
}

}  // namespace

extern "C" {

QuorHalCryptoStatus quor_hal_crypto_aes_init(QuorHalCryptoAes** out, QuorHalCryptoAesMode mode,
                                             const QuorHalCryptoKey* key) {
  quor_check(out != nullptr && key != nullptr);
  // Checked before the mode indexes kEngineMode below.
  quor_check(static_cast<uint32_t>(mode) <= QuorHalCryptoAesModeCtr);
  static constexpr uint32_t kKeySize[] = {16, 24, 32};
  // The unsigned compare turns away any type value above AES-256, including values read from flash
  // that are outside the enumeration.
  if (static_cast<uint32_t>(key->type) > QuorHalCryptoKeyTypeAes256) return QuorHalCryptoStatusInvalidParameter;
  const bool wrapped = quor_hal_crypto_key_is_wrapped(key);
  // key_size is always the plain size, e.g. 24 for AES-192, even when the stored bytes are the
  // wrapped form of the key.
  const uint32_t key_size = kKeySize[key->type];
  // The key's bytes: the plain key, or the wrapped one the engine unwraps itself.
  const uint32_t stored = wrapped ? SL_SI91X_WRAPPED_KEY_SIZE : key_size;
  // A plain AES-192 key must have exactly 24 bytes. A wrapped key of any AES size must have
  // SL_SI91X_WRAPPED_KEY_SIZE bytes.
  if (key->length != stored) return QuorHalCryptoStatusInvalidParameter;

  auto* handle = static_cast<QuorHalCryptoAes*>(malloc(sizeof(QuorHalCryptoAes)));
  sl_si91x_aes_config_t& request = handle->request;
  request.aes_mode = kEngineMode[mode];
  request.encrypt_decrypt = SL_SI91X_AES_ENCRYPT;
  request.key_config.key_type = wrapped ? SL_SI91X_WRAPPED_KEY : SL_SI91X_TRANSPARENT_KEY;
  request.key_config.key_size = key_size;
  request.key_config.key_slot = 0;
  // Wrapped keys are always used with the fixed build-time IV in CBC wrap mode. A key wrapped
  // under another IV will not unwrap.
  request.key_config.wrap_iv_mode = SL_SI91X_WRAP_IV_MODE_CBC;
  quor_hal_crypto::copy_wrap_iv(request.key_config.wrap_iv);
  memcpy(handle->key, key->data, stored);
  request.key_config.key = handle->key;
  *out = handle;
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus quor_hal_crypto_aes_encrypt(QuorHalCryptoAes* handle, const uint8_t* iv, const uint8_t* in,
                                                uint16_t len, uint8_t* out) {
  return crypt(handle, SL_SI91X_AES_ENCRYPT, iv, in, len, out);
}

QuorHalCryptoStatus quor_hal_crypto_aes_decrypt(QuorHalCryptoAes* handle, const uint8_t* iv, const uint8_t* in,
                                                uint16_t len, uint8_t* out) {
  return crypt(handle, SL_SI91X_AES_DECRYPT, iv, in, len, out);
}

void quor_hal_crypto_aes_deinit(QuorHalCryptoAes* handle) {
  quor_check(handle != nullptr);
  // The whole handle, key copy and request alike, is zeroed before it is freed.
  quor_hal_crypto::wipe(handle, sizeof *handle);
  free(handle);
}

}  // extern "C"
