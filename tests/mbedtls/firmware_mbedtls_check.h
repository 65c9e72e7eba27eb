// The firmware half of the mbedTLS test: PSA crypto running inside a firmware image (a test
// image: the firmware plus this check), called by the host half on a firmware thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int32_t init_status;  // PSA status codes (0 is success)
  int32_t hash_status;
  int32_t generate_status;
  int32_t export_status;
  int32_t sign_status;
  int32_t verify_status;
  int32_t destroy_status;
  uint8_t sha256[32];         // of the message
  uint8_t public_key[65];     // uncompressed P-256 point
  size_t public_key_length;
  uint8_t signature[64];      // ECDSA over SHA-256 of the message: r then s
  size_t signature_length;
  // The firmware heap's free bytes (what `free` reports) before the key pair is generated, while
  // it exists, and after it is destroyed.
  size_t heap_free_before_key;
  size_t heap_free_with_key;
  size_t heap_free_after_key;
} FirmwareMbedtlsCheck;

// Hashes `message` with SHA-256, generates an EC P-256 key pair, exports its public key, signs
// the message's hash, verifies the signature and destroys the key. Call on a firmware thread.
void firmware_mbedtls_check_run(const uint8_t* message, size_t length, FirmwareMbedtlsCheck* result);

// Where the image's own copy of mbedtls_sha256_ret is. Any context.
const void* firmware_mbedtls_check_sha256_address(void);

#ifdef __cplusplus
}
#endif
