// SHA-256, in one piece and streamed.
#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "mbedtls/platform_util.h"
#include "mbedtls/sha256.h"

namespace chip {
namespace Crypto {

namespace {
// Treats the opaque storage as mbedTLS's context; the static_asserts in the constructor guarantee
// its size and alignment.
mbedtls_sha256_context* context_of(uint8_t* storage) { return reinterpret_cast<mbedtls_sha256_context*>(storage); }
}  // namespace

CHIP_ERROR Hash_SHA256(const uint8_t* data, size_t data_length, uint8_t* out_buffer) {
  // Null data is allowed only when its length is zero. The final 0 selects SHA-256 rather than
  // SHA-224.
  if (out_buffer == nullptr || (data == nullptr && data_length > 0)) return CHIP_ERROR_INVALID_ARGUMENT;
  return mbedtls_sha256_ret(data, data_length, out_buffer, 0) == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

// Initialised here so that Clear and the destructor can free the context even if Begin is never
// called.
Hash_SHA256_stream::Hash_SHA256_stream() {
  static_assert(sizeof(mContext) >= sizeof(mbedtls_sha256_context), "room for mbedTLS's SHA-256 context");
  static_assert(alignof(mbedtls_sha256_context) <= 8, "alignment of mbedTLS's SHA-256 context");
  mbedtls_sha256_init(context_of(mContext));
}

Hash_SHA256_stream::~Hash_SHA256_stream() { Clear(); }

CHIP_ERROR Hash_SHA256_stream::Begin() {
  // Re-initialising discards any unfinished earlier stream before starting again.
  mbedtls_sha256_init(context_of(mContext));
  mStarted = mbedtls_sha256_starts_ret(context_of(mContext), 0) == 0;
  return mStarted ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR Hash_SHA256_stream::AddData(const ByteSpan data) {
  if (!mStarted) return CHIP_ERROR_INCORRECT_STATE;
  // Empty pieces are accepted without calling mbedTLS.
  if (data.size() == 0) return CHIP_NO_ERROR;
  return mbedtls_sha256_update_ret(context_of(mContext), data.data(), data.size()) == 0 ? CHIP_NO_ERROR
                                                                                         : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR Hash_SHA256_stream::GetDigest(MutableByteSpan& out) {
  if (!mStarted) return CHIP_ERROR_INCORRECT_STATE;
  if (out.size() < kSHA256_Hash_Length) return CHIP_ERROR_BUFFER_TOO_SMALL;
  // Finish a copy, so that the stream goes on.
  mbedtls_sha256_context copy;
  mbedtls_sha256_init(&copy);
  // Finishing the clone leaves the original state untouched, so AddData can continue after
  // GetDigest.
  mbedtls_sha256_clone(&copy, context_of(mContext));
  const int result = mbedtls_sha256_finish_ret(&copy, out.data());
  mbedtls_sha256_free(&copy);
  if (result != 0) return CHIP_ERROR_INTERNAL;
  out.reduce_size(kSHA256_Hash_Length);
  return CHIP_NO_ERROR;
}

CHIP_ERROR Hash_SHA256_stream::Finish(MutableByteSpan& out) {
  if (!mStarted) return CHIP_ERROR_INCORRECT_STATE;
  if (out.size() < kSHA256_Hash_Length) return CHIP_ERROR_BUFFER_TOO_SMALL;
  const int result = mbedtls_sha256_finish_ret(context_of(mContext), out.data());
  // Clear runs even when finishing fails, so any further use needs Begin again.
  Clear();
  if (result != 0) return CHIP_ERROR_INTERNAL;
  out.reduce_size(kSHA256_Hash_Length);
  return CHIP_NO_ERROR;
}

void Hash_SHA256_stream::Clear() {
  mbedtls_sha256_free(context_of(mContext));
  // Wipes the intermediate hash state and also resets mStarted.
  mbedtls_platform_zeroize(mContext, sizeof mContext);
  mStarted = false;
}

}  // namespace Crypto
}  // namespace chip
