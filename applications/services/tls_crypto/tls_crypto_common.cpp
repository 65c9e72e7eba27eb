// The request handlers: certificates and signatures from the key storage's main partition.
#include <string.h>

#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_crypto_storage.h"
#include "tls_crypto/tls_crypto.h"
#include "tls_crypto_internal.h"

namespace {

// The host's key_id is an offset from TlsCryptoStorageIdBase. The sum is taken in uint32_t.
// Certificates and private keys use the same storage id.
uint32_t storage_id(const TlsCryptoRequest* request) { return uint32_t{TlsCryptoStorageIdBase} + request->key_id; }

}  // namespace

extern "C" {

TlsCryptoStatus tls_crypto_get_certificate_request_handler(const TlsCryptoRequest* request,
                                                           TlsCryptoResponse* response) {
  QuorHalCryptoKey* certificate = nullptr;
  // Any read failure, including a missing certificate, is reported as ErrorInternal. The
  // response's payload is left untouched.
  if (quor_hal_crypto_storage_read(&certificate, QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeCrtDerEcdsa256,
                                   storage_id(request)) != QuorHalCryptoStatusOk) {
    return TlsCryptoStatusErrorInternal;
  }
  // The response cannot carry more; a longer certificate is refused rather than cut.
  TlsCryptoStatus status = TlsCryptoStatusErrorInternal;
  // A certificate exactly TlsCryptoCertificateMax bytes long still fits.
  if (certificate->length <= TlsCryptoCertificateMax) {
    memcpy(response->certificate.bytes, certificate->data, certificate->length);
    response->certificate.length = certificate->length;
    status = TlsCryptoStatusOk;
  } else {
    QUOR_LOG_E(TLS_CRYPTO_TAG, "Certificate of %u bytes does not fit a response", unsigned{certificate->length});
  }
  // The certificate is freed on both branches, after its bytes have been copied into the response.
  quor_hal_crypto_key_free(certificate);
  return status;
}

TlsCryptoStatus tls_crypto_sign_message_request_handler(const TlsCryptoRequest* request,
                                                        TlsCryptoResponse* response) {
  QuorHalCryptoKey* key = nullptr;
  if (quor_hal_crypto_storage_read(&key, QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeEcdsaPriv256,
                                   storage_id(request)) != QuorHalCryptoStatusOk) {
    return TlsCryptoStatusErrorInternal;
  }
  // The warning goes through the service's shared one-a-second limit, so repeated signing with the
  // same key does not flood the log. Signing goes ahead either way.
  if (!quor_hal_crypto_key_is_wrapped(key) && tls_crypto_may_warn()) {
    QUOR_LOG_W(TLS_CRYPTO_TAG, "Using unwrapped private key");
  }
  TlsCryptoStatus status = TlsCryptoStatusErrorInternal;
  QuorHalCryptoEcdsaSign* signer = nullptr;
  if (quor_hal_crypto_ecdsa_sign_init(&signer, QuorHalCryptoEcdsaModeSha256, key) == QuorHalCryptoStatusOk) {
    // This goes in as the response buffer's capacity, and the signing call may write the
    // signature's actual length back.
    size_t length = TlsCryptoSignatureMax;
    if (quor_hal_crypto_ecdsa_sign(signer, request->message.bytes, static_cast<uint16_t>(request->message.length),
                                   response->signature.bytes, &length) == QuorHalCryptoStatusOk) {
      // The length is written only on success. On failure the status alone tells the host, and the
      // signature field is left as it was.
      response->signature.length = static_cast<uint32_t>(length);
      status = TlsCryptoStatusOk;
    }
    // sign_deinit runs only when init succeeded. The key is freed afterwards in either case.
    quor_hal_crypto_ecdsa_sign_deinit(signer);
  }
  quor_hal_crypto_key_free(key);
  return status;
}

void tls_crypto_log_response_status(const TlsCryptoResponse* response) {
  const char* name = tls_crypto_request_type_name(response->type);
  if (response->status == TlsCryptoStatusOk) {
    QUOR_LOG_D(TLS_CRYPTO_TAG, "%s OK", name);
  } else {
    // The id is logged only on failure, so the host's request can be matched to the error.
    QUOR_LOG_E(TLS_CRYPTO_TAG, "%s (%hu) failed with error: %d", name, static_cast<unsigned short>(response->id),
               static_cast<int>(response->status));
  }
}

}  // extern "C"
