// What the primitives share: the random source in mbedTLS's form and the P-256 group.
#pragma once

#include <stddef.h>

#include "mbedtls/ecp.h"

namespace chip {
namespace Crypto {
namespace internal {

// mbedTLS's random callback over the curve library's installed source (or DRBG_get_bytes):
// 0 on success, MBEDTLS_ERR_ECP_RANDOM_FAILED when no bytes could be had.
int mbedtls_random(void* context, unsigned char* out, size_t length);

// The P-256 group, loaded on construction and freed on destruction; `ok` tells whether loading
// worked (it allocates from the heap).
struct P256Group {
  P256Group();
  ~P256Group();
  P256Group(const P256Group&) = delete;
  P256Group& operator=(const P256Group&) = delete;
  mbedtls_ecp_group group;
  bool ok;
};

// Reads a 65-byte uncompressed point and checks that it lies on the curve.
bool load_point(const P256Group& p256, const unsigned char* bytes, size_t length, mbedtls_ecp_point* point);

}  // namespace internal
}  // namespace Crypto
}  // namespace chip
