// ECDSA signing and verification on the network processor's engine.
#include <stdlib.h>
#include <string.h>

#include "nwp/sl_si91x_crypto.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal_crypto_internal.h"

// Holds the private key bytes copied at init: 28 or 32 plain, or the wrapped form.
struct QuorHalCryptoEcdsaSign {
  sl_si91x_ecdsa_config_t request;
  uint8_t key[32];
};

// Room for the largest uncompressed public point: 0x04, then X and Y of 32 bytes each (1 + 32 + 32
// = 65).
struct QuorHalCryptoEcdsaVerify {
  sl_si91x_ecdsa_config_t request;
  uint8_t key[65];
};

namespace {

using quor_hal_crypto::kTag;

// Indexed by QuorHalCryptoEcdsaMode, with SHA-256 at 0, SHA-384 at 1 and SHA-512 at 2.
constexpr uint8_t kEngineSha[] = {SL_SI91X_ECDSA_SHA_256, SL_SI91X_ECDSA_SHA_384, SL_SI91X_ECDSA_SHA_512};

// Fills the fields that signing and verification share. The key-specific fields are set by each
// init.
void fill(sl_si91x_ecdsa_config_t& request, uint8_t operation, QuorHalCryptoEcdsaMode mode, bool p224) {
  // Checked here because the mode indexes kEngineSha two lines below.
  quor_check(static_cast<uint32_t>(mode) <= QuorHalCryptoEcdsaModeSha512);
  request.ecdsa_operation = operation;
  request.curve_id = p224 ? SL_SI91X_ECC_SECP224R1 : SL_SI91X_ECC_SECP256R1;
  request.sha_mode = kEngineSha[mode];
  request.key_size = 0;
  request.key_slot = 0;
  request.reserved = 0;
}

}  // namespace

extern "C" {

QuorHalCryptoStatus quor_hal_crypto_ecdsa_sign_init(QuorHalCryptoEcdsaSign** out, QuorHalCryptoEcdsaMode mode,
                                                    const QuorHalCryptoKey* key) {
  quor_check(out != nullptr && key != nullptr);
  if (key->type != QuorHalCryptoKeyTypeEcdsaPriv224 && key->type != QuorHalCryptoKeyTypeEcdsaPriv256) {
    return QuorHalCryptoStatusInvalidParameter;
  }
  const bool p224 = key->type == QuorHalCryptoKeyTypeEcdsaPriv224;
  const bool wrapped = quor_hal_crypto_key_is_wrapped(key);
  // For example, a plain P-224 key needs 28 bytes and a plain P-256 key needs 32. A wrapped key of
  // either curve needs SL_SI91X_WRAPPED_KEY_SIZE bytes.
  const uint16_t length = wrapped ? SL_SI91X_WRAPPED_KEY_SIZE : (p224 ? 28 : 32);
  if (key->length != length) return QuorHalCryptoStatusInvalidParameter;

  auto* handle = static_cast<QuorHalCryptoEcdsaSign*>(malloc(sizeof(QuorHalCryptoEcdsaSign)));
  sl_si91x_ecdsa_config_t& request = handle->request;
  fill(request, SL_SI91X_ECDSA_SIGN, mode, p224);
  memcpy(handle->key, key->data, length);
  request.private_key = handle->key;
  request.private_key_length = static_cast<uint8_t>(length);
  // Only wrapped keys get the fixed wrap IV and CBC wrap mode. Plain keys go to the engine as
  // transparent keys.
  if (wrapped) {
    request.key_type = SL_SI91X_WRAPPED_KEY;
    request.wrap_iv_mode = SL_SI91X_WRAP_IV_MODE_CBC;
    quor_hal_crypto::copy_wrap_iv(request.wrap_iv);
  } else {
    request.key_type = SL_SI91X_TRANSPARENT_KEY;
  }
  *out = handle;
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus quor_hal_crypto_ecdsa_sign(QuorHalCryptoEcdsaSign* handle, const uint8_t* in, uint16_t len,
                                               uint8_t* out, size_t* out_len) {
  // A null message is accepted only for an empty message.
  quor_check(handle != nullptr && (in != nullptr || len == 0) && out != nullptr && out_len != nullptr);
  // The capacity travels in an 8-bit field, so it is checked before the narrowing cast below.
  quor_check(*out_len <= 255);
  sl_si91x_ecdsa_config_t& request = handle->request;
  request.msg = in;
  request.msg_length = len;
  // The caller's capacity goes in. After the call, the engine's signature_length is read back as
  // the actual length, e.g. 128 in and 71 out.
  request.signature_length = static_cast<uint8_t>(*out_len);
  const sl_status_t status = sl_si91x_ecdsa(&request, out);
  // The handle must not keep a pointer into the caller's message.
  request.msg = nullptr;
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to sign data, Error Code : 0x%08lX", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusDriverError;
  }
  *out_len = request.signature_length;
  return QuorHalCryptoStatusOk;
}

void quor_hal_crypto_ecdsa_sign_deinit(QuorHalCryptoEcdsaSign* handle) {
  quor_check(handle != nullptr);
  quor_hal_crypto::wipe(handle, sizeof *handle);
  free(handle);
}

QuorHalCryptoStatus quor_hal_crypto_ecdsa_verify_init(QuorHalCryptoEcdsaVerify** out, QuorHalCryptoEcdsaMode mode,
                                                      const QuorHalCryptoKey* key) {
  quor_check(out != nullptr && key != nullptr);
  // Only public key types are accepted. The wrap flag is never read, and the key always goes to
  // the engine as transparent.
  if (key->type != QuorHalCryptoKeyTypeEcdsaPub224 && key->type != QuorHalCryptoKeyTypeEcdsaPub256) {
    return QuorHalCryptoStatusInvalidParameter;
  }
  const bool p224 = key->type == QuorHalCryptoKeyTypeEcdsaPub224;
  // The uncompressed point is 0x04 followed by X and Y: 1 + 28 + 28 = 57 for P-224, and 1 + 32 +
  // 32 = 65 for P-256.
  const uint16_t length = p224 ? 57 : 65;
  if (key->length != length) return QuorHalCryptoStatusInvalidParameter;
  auto* handle = static_cast<QuorHalCryptoEcdsaVerify*>(malloc(sizeof(QuorHalCryptoEcdsaVerify)));
  sl_si91x_ecdsa_config_t& request = handle->request;
  fill(request, SL_SI91X_ECDSA_VERIFY, mode, p224);
  request.key_type = SL_SI91X_TRANSPARENT_KEY;
  memcpy(handle->key, key->data, length);
  request.public_key = handle->key;
  request.public_key_length = static_cast<uint8_t>(length);
  *out = handle;
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus quor_hal_crypto_ecdsa_verify(QuorHalCryptoEcdsaVerify* handle, const uint8_t* in, uint16_t len,
                                                 const uint8_t* signature, uint16_t signature_len) {
  quor_check(handle != nullptr && (in != nullptr || len == 0) && signature != nullptr);
  // A DER signature of these curves never reaches 255 bytes: a longer one cannot be good.
  if (signature_len > 255) return QuorHalCryptoStatusFail;
  sl_si91x_ecdsa_config_t& request = handle->request;
  request.msg = in;
  request.msg_length = len;
  request.signature = signature;
  // Because of the check above, this cast keeps the whole length.
  request.signature_length = static_cast<uint8_t>(signature_len);
  // The engine writes the outcome here rather than into the status.
  uint8_t result = 0;
  const sl_status_t status = sl_si91x_ecdsa(&request, &result);
  request.msg = nullptr;
  request.signature = nullptr;
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to verify data, Error Code : 0x%08lX", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusDriverError;
  }
  // Only the value 1 counts as verified. Any other value gives Fail, which is distinct from
  // DriverError for a failed request.
  return result == 1 ? QuorHalCryptoStatusOk : QuorHalCryptoStatusFail;
}

void quor_hal_crypto_ecdsa_verify_deinit(QuorHalCryptoEcdsaVerify* handle) {
  quor_check(handle != nullptr);
  free(handle);
}

}  // extern "C"
