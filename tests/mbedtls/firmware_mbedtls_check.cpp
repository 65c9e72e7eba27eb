/*
 * Runs a fixed chain of PSA crypto calls inside the firmware image and records each call's status
 * and output in a caller-owned FirmwareMbedtlsCheck for the host half to judge. The steps feed
 * each other in order: the hash is signed and verified, and the key generated between the first
 * two heap readings is exported, used, then destroyed before the last reading. A second function
 * gives the host the address of the image's own mbedtls_sha256_ret.
 */
#include "firmware_mbedtls_check.h"

#include <mbedtls/sha256.h>
#include <psa/crypto.h>

#include "quor/core/quor_memmgr.h"

// Every step runs even when an earlier one failed. Because the struct is zeroed first, outputs
// never written read as zero.
extern "C" void firmware_mbedtls_check_run(const uint8_t* message, size_t length,
                                           FirmwareMbedtlsCheck* result) {
  *result = FirmwareMbedtlsCheck{};
  result->init_status = psa_crypto_init();

  // Set by the hash call and reused as the signed hash's length: 32 for SHA-256.
  size_t hash_length = 0;
  result->hash_status = psa_hash_compute(PSA_ALG_SHA_256, message, length, result->sha256,
                                         sizeof result->sha256, &hash_length);

  psa_key_attributes_t attributes = PSA_KEY_ATTRIBUTES_INIT;
  psa_set_key_type(&attributes, PSA_KEY_TYPE_ECC_KEY_PAIR(PSA_ECC_FAMILY_SECP_R1));
  // An secp_r1 key of 256 bits is P-256, so the exported point is 65 bytes: 0x04 followed by
  // 32-byte x and y.
  psa_set_key_bits(&attributes, 256);
  psa_set_key_usage_flags(&attributes, PSA_KEY_USAGE_SIGN_HASH | PSA_KEY_USAGE_VERIFY_HASH);
  psa_set_key_algorithm(&attributes, PSA_ALG_ECDSA(PSA_ALG_SHA_256));

  // The three heap readings bracket the key's lifetime: less free memory while it exists, the same
  // amount again after psa_destroy_key.
  result->heap_free_before_key = memmgr_get_free_heap();
  psa_key_id_t key = 0;
  result->generate_status = psa_generate_key(&attributes, &key);
  result->heap_free_with_key = memmgr_get_free_heap();

  result->export_status = psa_export_public_key(key, result->public_key, sizeof result->public_key,
                                                &result->public_key_length);
  result->sign_status = psa_sign_hash(key, PSA_ALG_ECDSA(PSA_ALG_SHA_256), result->sha256,
                                      hash_length, result->signature, sizeof result->signature,
                                      &result->signature_length);
  result->verify_status = psa_verify_hash(key, PSA_ALG_ECDSA(PSA_ALG_SHA_256), result->sha256,
                                          hash_length, result->signature,
                                          result->signature_length);
  result->destroy_status = psa_destroy_key(key);
  result->heap_free_after_key = memmgr_get_free_heap();
}

extern "C" const void* firmware_mbedtls_check_sha256_address(void) {
  // This file is linked into the image, so the name resolves to the image's copy, not the host
  // library's.
  return reinterpret_cast<const void*>(&mbedtls_sha256_ret);
}
