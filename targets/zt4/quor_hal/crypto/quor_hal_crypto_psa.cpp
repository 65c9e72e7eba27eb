// Public keys and certificate requests, made locally with PSA crypto and mbedTLS (the image's
// own copy, on the firmware heap).
#include <psa/crypto.h>
#include <stdlib.h>
#include <string.h>

#include "mbedtls/pk.h"
#include "mbedtls/x509_csr.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_random.h"
#include "quor_hal_crypto_internal.h"

namespace {

using quor_hal_crypto::kTag;

// Scratch size for the DER writer; a result that fits here is still refused below if it exceeds
// the key data field.
constexpr size_t kCsrBufferSize = 2048;

// Called at the start of each public entry point rather than once at boot; the PSA API allows
// psa_crypto_init to be called again after it has succeeded.
bool psa_init() {
  const psa_status_t status = psa_crypto_init();
  if (status != PSA_SUCCESS) {
    QUOR_LOG_E(kTag, "PSA crypto library initialization failed with error: %ld", static_cast<long>(status));
    return false;
  }
  QUOR_LOG_D(kTag, "PSA crypto library initialization Success");
  return true;
}

// Imports the private key as a SECP-R1 key pair for ECDSA with SHA-256; 0 on failure.
psa_key_id_t psa_import(const QuorHalCryptoKey* priv, psa_key_usage_t usage) {
  psa_key_attributes_t attributes = PSA_KEY_ATTRIBUTES_INIT;
  psa_set_key_type(&attributes, PSA_KEY_TYPE_ECC_KEY_PAIR(PSA_ECC_FAMILY_SECP_R1));
  // Any type other than the 224-bit private key gets 256 bits; callers run plain_private_key
  // first, so only the two ECDSA private types arrive here.
  psa_set_key_bits(&attributes, priv->type == QuorHalCryptoKeyTypeEcdsaPriv224 ? 224 : 256);
  psa_set_key_usage_flags(&attributes, usage);
  // The algorithm is ECDSA with SHA-256 for both curves; the key id is used here only to export
  // the public key and to sign the CSR.
  psa_set_key_algorithm(&attributes, PSA_ALG_ECDSA(PSA_ALG_SHA_256));
  psa_key_id_t id = 0;
  const psa_status_t status = psa_import_key(&attributes, priv->data, priv->length, &id);
  // The attributes are reset whether or not the import succeeded, before the status is examined.
  psa_reset_key_attributes(&attributes);
  if (status != PSA_SUCCESS) {
    QUOR_LOG_E(kTag, "Import Key failed with error: status %ld", static_cast<long>(status));
    return 0;
  }
  QUOR_LOG_D(kTag, "Import Key success");
  return id;
}

bool psa_destroy(psa_key_id_t id) {
  const psa_status_t status = psa_destroy_key(id);
  if (status != PSA_SUCCESS) {
    QUOR_LOG_E(kTag, "Destroy Key failed with error : %ld", static_cast<long>(status));
    return false;
  }
  QUOR_LOG_D(kTag, "Destroy Key Success");
  return true;
}

// Adapter with the mbedTLS random-callback signature: the context argument is ignored, the buffer
// is filled from the HAL random source, and 0 is returned.
int random_bytes(void*, unsigned char* out, size_t length) {
  quor_hal_random_fill_buf(out, length);
  return 0;
}

// Accepts only an unwrapped ECDSA private key of exact length: P-256 with 32 bytes, or, when
// p256_only is false, P-224 with 28 bytes. For example, a 28-byte P-224 key passes for public-key
// generation but is refused for a CSR.
bool plain_private_key(const QuorHalCryptoKey* priv, bool p256_only) {
  if (quor_hal_crypto_key_is_wrapped(priv)) return false;
  if (priv->type == QuorHalCryptoKeyTypeEcdsaPriv256) return priv->length == 32;
  return !p256_only && priv->type == QuorHalCryptoKeyTypeEcdsaPriv224 && priv->length == 28;
}

}  // namespace

extern "C" {

// Validates the key, starts PSA, imports the private key into a PSA slot, exports the uncompressed
// public point (0x04, X, Y: 57 bytes for P-224, 65 for P-256) directly into a new key object, then
// destroys the slot.
QuorHalCryptoStatus quor_hal_crypto_gen_asymmetric_pub_key(const QuorHalCryptoKey* priv, QuorHalCryptoKey** pub_out) {
  // Null pointers trip quor_check; bad key contents instead return InvalidParameter.
  quor_check(priv != nullptr && pub_out != nullptr);
  if (!plain_private_key(priv, false)) return QuorHalCryptoStatusInvalidParameter;
  const bool p224 = priv->type == QuorHalCryptoKeyTypeEcdsaPriv224;
  const QuorHalCryptoKeyType pub_type = p224 ? QuorHalCryptoKeyTypeEcdsaPub224 : QuorHalCryptoKeyTypeEcdsaPub256;
  const size_t pub_length = p224 ? 57 : 65;
  if (!psa_init()) return QuorHalCryptoStatusDriverError;
  const psa_key_id_t id = psa_import(priv, PSA_KEY_USAGE_SIGN_MESSAGE | PSA_KEY_USAGE_VERIFY_MESSAGE);
  if (id == 0) return QuorHalCryptoStatusDriverError;

  // The public key is allocated empty and filled in place by the export.
  QuorHalCryptoKey* pub = quor_hal_crypto::key_alloc(pub_type, QuorHalCryptoKeyFlagNone, nullptr, 0);
  size_t exported = 0;
  const psa_status_t status = psa_export_public_key(id, pub->data, sizeof pub->data, &exported);
  // An export that succeeds with an unexpected byte count is treated as a failure, just like a PSA
  // error.
  bool ok = status == PSA_SUCCESS && exported == pub_length;
  if (ok) {
    QUOR_LOG_D(kTag, "Export Public Key from Private Key Success");
  } else {
    QUOR_LOG_E(kTag, "Exporting a Public Key from Private key Failed with error: %ld", static_cast<long>(status));
  }
  // psa_destroy is evaluated first, so the slot is destroyed even when the export failed.
  ok = psa_destroy(id) && ok;
  if (!ok) {
    quor_hal_crypto_key_free(pub);
    return QuorHalCryptoStatusDriverError;
  }
  // The length is set only on success; exported equals 57 or 65 here, so it fits the uint16_t
  // field.
  pub->length = static_cast<uint16_t>(exported);
  *pub_out = pub;
  return QuorHalCryptoStatusOk;
}

// Uses the same import as above with hash usage added, since the mbedTLS writer signs through the
// PSA key id wrapped by mbedtls_pk_setup_opaque.
QuorHalCryptoStatus quor_hal_crypto_gen_csr_der_ecdsa256(const QuorHalCryptoKey* priv, QuorHalCryptoKey** csr_out,
                                                         const char* subject_name) {
  quor_check(priv != nullptr && csr_out != nullptr && subject_name != nullptr);
  if (!plain_private_key(priv, true)) return QuorHalCryptoStatusInvalidParameter;
  if (!psa_init()) return QuorHalCryptoStatusDriverError;
  const psa_key_id_t id = psa_import(priv, PSA_KEY_USAGE_SIGN_MESSAGE | PSA_KEY_USAGE_VERIFY_MESSAGE |
                                               PSA_KEY_USAGE_SIGN_HASH | PSA_KEY_USAGE_VERIFY_HASH);
  if (id == 0) return QuorHalCryptoStatusDriverError;

  mbedtls_x509write_csr writer;
  mbedtls_x509write_csr_init(&writer);
  mbedtls_pk_context pk;
  mbedtls_pk_init(&pk);
  auto* buffer = static_cast<uint8_t*>(malloc(kCsrBufferSize));
  QuorHalCryptoKey* csr = nullptr;

  // Each step runs only if the one before succeeded; result holds the last mbedTLS status, and csr
  // stays null on every failure.
  int result = mbedtls_x509write_csr_set_subject_name(&writer, subject_name);
  if (result != 0) {
    QUOR_LOG_E(kTag, "Failed to set subject name for CSR: %d", result);
  } else {
    QUOR_LOG_D(kTag, "Subject name set for CSR: %s", subject_name);
    mbedtls_x509write_csr_set_md_alg(&writer, MBEDTLS_MD_SHA256);
    result = mbedtls_pk_setup_opaque(&pk, id);
    if (result != 0) {
      QUOR_LOG_E(kTag, "Failed to setup key context for CSR: %d", result);
    } else {
      QUOR_LOG_D(kTag, "Key context setup for CSR");
      mbedtls_x509write_csr_set_key(&writer, &pk);
      // The writer fills the buffer from its end and returns the length.
      result = mbedtls_x509write_csr_der(&writer, buffer, kCsrBufferSize, random_bytes, nullptr);
      // A DER longer than the key's data field cannot be stored, so it is turned into the negative
      // too-small error, which takes the failure branch.
      if (result > static_cast<int>(QUOR_HAL_CRYPTO_KEY_DATA_SIZE)) result = MBEDTLS_ERR_X509_BUFFER_TOO_SMALL;
      if (result > 0) {
        QUOR_LOG_D(kTag, "CSR DER generated successfully");
        // The DER occupies the last `result` bytes of the buffer; for example, a 300-byte request
        // starts at offset 2048 - 300 = 1748.
        csr = quor_hal_crypto::key_alloc(QuorHalCryptoKeyTypeCsrDerEcdsa256, QuorHalCryptoKeyFlagNone,
                                         buffer + kCsrBufferSize - result, static_cast<size_t>(result));
      } else {
        QUOR_LOG_E(kTag, "Failed to generate CSR DER: %d", result);
      }
    }
  }

  // Cleanup runs on every path: the writer, then the pk context, then the PSA key it refers to,
  // then the scratch buffer.
  mbedtls_x509write_csr_free(&writer);
  mbedtls_pk_free(&pk);
  const bool destroyed = psa_destroy(id);
  free(buffer);
  // If destroying the key fails, even a generated CSR is freed and DriverError returned; key_free
  // accepts a null csr.
  if (csr == nullptr || !destroyed) {
    quor_hal_crypto_key_free(csr);
    return QuorHalCryptoStatusDriverError;
  }
  *csr_out = csr;
  return QuorHalCryptoStatusOk;
}

}  // extern "C"
