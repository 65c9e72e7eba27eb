// mbedTLS's configuration in the firmware image: the crypto the firmware needs (PSA crypto with
// mbedTLS on top of it, SHA-256, HMAC, HKDF, PBKDF2, AES-CCM, EC P-256 keys and signatures, the
// X.509 certificate-request writer), nothing of TLS itself, no file system and no operating
// system entropy.
//
// Memory: mbedTLS allocates with calloc and free, which inside the firmware image are the
// firmware heap's (the pre-link renames them), so its use shows in the heap figures and its
// exhaustion stops the device like any other. Entropy comes from the hardware layer's random
// generator through mbedtls_hardware_poll.
#pragma once

// --- System and platform ---------------------------------------------------------------------
#define MBEDTLS_PLATFORM_C
#define MBEDTLS_NO_PLATFORM_ENTROPY
#define MBEDTLS_ENTROPY_HARDWARE_ALT
// Tables in flash rather than built in RAM at first use, as on the device.
#define MBEDTLS_AES_ROM_TABLES

// --- PSA crypto, and mbedTLS's own modules calling through it ---------------------------------
#define MBEDTLS_PSA_CRYPTO_C
#define MBEDTLS_USE_PSA_CRYPTO

// --- Random numbers ---------------------------------------------------------------------------
#define MBEDTLS_ENTROPY_C
#define MBEDTLS_CTR_DRBG_C
#define MBEDTLS_HMAC_DRBG_C

// --- Hashes, MACs and key derivation ----------------------------------------------------------
#define MBEDTLS_MD_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA512_C
#define MBEDTLS_HKDF_C
#define MBEDTLS_PKCS5_C

// --- Ciphers ----------------------------------------------------------------------------------
#define MBEDTLS_CIPHER_C
#define MBEDTLS_AES_C
#define MBEDTLS_CCM_C

// --- Public keys: EC P-256, and P-224 for the public keys of the crypto engine's P-224 keys ---
#define MBEDTLS_BIGNUM_C
#define MBEDTLS_ECP_C
#define MBEDTLS_ECP_DP_SECP256R1_ENABLED
#define MBEDTLS_ECP_DP_SECP224R1_ENABLED
#define MBEDTLS_ECP_NIST_OPTIM
#define MBEDTLS_ECDSA_C
#define MBEDTLS_ECDSA_DETERMINISTIC
#define MBEDTLS_ECDH_C
#define MBEDTLS_PK_C
#define MBEDTLS_PK_PARSE_C
#define MBEDTLS_PK_WRITE_C
#define MBEDTLS_ASN1_PARSE_C
#define MBEDTLS_ASN1_WRITE_C
#define MBEDTLS_OID_C

// --- Certificate signing requests -------------------------------------------------------------
#define MBEDTLS_X509_USE_C
#define MBEDTLS_X509_CREATE_C
#define MBEDTLS_X509_CSR_WRITE_C

#include "mbedtls/check_config.h"
