// Random numbers and random keys from the network processor's true random generator.
#include "nwp/sl_si91x_crypto.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal_crypto_internal.h"

namespace {

using quor_hal_crypto::kTag;

// Maximum number of get-random calls while the generator answers not-ready, counting the first
// call.
constexpr int kAttempts = 10;

// The generator's key, a build setting (TALOVAR_CRYPTO_TRNG_KEY: four 32-bit words).
constexpr uint32_t kTrngKey[4] = {TALOVAR_CRYPTO_TRNG_KEY};

// Lengths of the random keys of types 0-8.
constexpr uint16_t kRandomKeyLength[] = {16, 24, 32, 20, 32, 48, 64, 28, 32};

}  // namespace

extern "C" {

// Each call checks entropy and programs the generator key again before reading; the quor_check
// bounds the size to 1..SL_SI91X_TRNG_MAX_BYTES so that the uint16_t cast below keeps it.
QuorHalCryptoStatus quor_hal_crypto_gen_random_buf(uint8_t* buf, size_t size) {
  quor_check(buf != nullptr);
  quor_check(size >= 1 && size <= SL_SI91X_TRNG_MAX_BYTES);
  sl_status_t status = sl_si91x_trng_entropy();
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to check TRNG entropy: 0x%08lx\r\n", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusDriverError;
  }
  status = sl_si91x_trng_program_key(kTrngKey, 4);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to program TRNG key: 0x%08lx\r\n", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusDriverError;
  }
  int attempt = 0;
  do {
    status = sl_si91x_trng_get_random_num(buf, static_cast<uint16_t>(size));
  } while (status == SL_STATUS_SI91X_TRNG_NOT_READY && ++attempt < kAttempts);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to get random numbers: 0x%08lx\r\n", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusDriverError;
  }
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus quor_hal_crypto_gen_random_key(QuorHalCryptoKey** out, QuorHalCryptoKeyType type) {
  quor_check(out != nullptr);
  // Types 0 through EcdsaPriv256 index kRandomKeyLength; a negative type becomes a large unsigned
  // value and is refused as well.
  if (static_cast<uint32_t>(type) > QuorHalCryptoKeyTypeEcdsaPriv256) return QuorHalCryptoStatusInvalidParameter;
  QuorHalCryptoKey* key = quor_hal_crypto::key_alloc(type, QuorHalCryptoKeyFlagNone, nullptr, 0);
  // The length is set before the fill, so the fill writes exactly the number of bytes the key
  // reports.
  key->length = kRandomKeyLength[type];
  const QuorHalCryptoStatus status = quor_hal_crypto_gen_random_buf(key->data, key->length);
  if (status != QuorHalCryptoStatusOk) {
    quor_hal_crypto_key_free(key);
    return status;
  }
  *out = key;
  return QuorHalCryptoStatusOk;
}

}  // extern "C"
