// What the crypto layer's files share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "quor_hal/quor_hal_crypto.h"

namespace quor_hal_crypto {

constexpr const char* kTag = "Crypto";

// A new key object with these contents (length at most 996, checked).
QuorHalCryptoKey* key_alloc(QuorHalCryptoKeyType type, QuorHalCryptoKeyFlag flags, const uint8_t* data,
                            size_t length);

// Clears `size` bytes in a way the compiler keeps even right before the memory is freed.
void wipe(void* bytes, size_t size);

// Copies the fixed wrap IV (16 bytes) every wrapped key is made and used with.
void copy_wrap_iv(uint8_t* out);

// The key type of an HMAC mode: Sha1 → HmacSha1, ..., Sha512 → HmacSha512.
constexpr QuorHalCryptoKeyType hmac_key_type(QuorHalCryptoHmacShaMode mode) {
  return static_cast<QuorHalCryptoKeyType>(static_cast<int>(QuorHalCryptoKeyTypeHmacSha1) + static_cast<int>(mode));
}

}  // namespace quor_hal_crypto
