// Random bytes: the application core's generator, and the curve library's installed source.
#include <atomic>

#include "crypto/CHIPCryptoPAL.h"
#include "crypto_internal.h"
#include "quor_hal/quor_hal_random.h"
#include "tinycrypt/ecc.h"

namespace {
std::atomic<uECC_RNG_Function> installed_rng{nullptr};
}  // namespace

extern "C" void uECC_set_rng(uECC_RNG_Function rng_function) { installed_rng.store(rng_function); }

extern "C" uECC_RNG_Function uECC_get_rng(void) { return installed_rng.load(); }

namespace chip {
namespace Crypto {

CHIP_ERROR DRBG_get_bytes(uint8_t* out_buffer, size_t out_length) {
  if (out_buffer == nullptr || out_length == 0) return CHIP_ERROR_INVALID_ARGUMENT;
  quor_hal_random_fill_buf(out_buffer, out_length);
  return CHIP_NO_ERROR;
}

namespace internal {

int mbedtls_random(void*, unsigned char* out, size_t length) {
  const uECC_RNG_Function rng = installed_rng.load();
  if (rng == nullptr) return DRBG_get_bytes(out, length) == CHIP_NO_ERROR ? 0 : MBEDTLS_ERR_ECP_RANDOM_FAILED;
  // The source takes an unsigned int: feed it in pieces that fit.
  while (length > 0) {
    const unsigned int piece = length > 0x10000u ? 0x10000u : static_cast<unsigned int>(length);
    if (rng(out, piece) == 0) return MBEDTLS_ERR_ECP_RANDOM_FAILED;
    out += piece;
    length -= piece;
  }
  return 0;
}

}  // namespace internal
}  // namespace Crypto
}  // namespace chip
