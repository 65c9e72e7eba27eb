// Factory records and signatures with the attestation key.
#include "platform/qel/CryptoStorage.h"

#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "lib/support/logging/CHIPLogging.h"
#include "quor_hal/quor_hal_crypto_storage.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

namespace {

constexpr size_t kDerSignatureRoom = 72;

}  // namespace

// Stack errors for the hardware layer's statuses. Fail and Unavailable share one code, and any
// status not listed falls to the default code.
CHIP_ERROR CryptoStorage::TranslateQuorHalCryptoStatus(QuorHalCryptoStatus status) {
  switch (status) {
    case QuorHalCryptoStatusOk:
      return CHIP_NO_ERROR;
    case QuorHalCryptoStatusFail:
    case QuorHalCryptoStatusUnavailable:
      return CHIP_CORE_ERROR(0x9F);
    case QuorHalCryptoStatusFailWrite:
      return CHIP_CORE_ERROR(0xAF);
    case QuorHalCryptoStatusStorageFull:
      return CHIP_CORE_ERROR(0x0B);
    case QuorHalCryptoStatusDuplicate:
      return CHIP_CORE_ERROR(0x1A);
    case QuorHalCryptoStatusNotFound:
      return CHIP_CORE_ERROR(0xA0);
    case QuorHalCryptoStatusErrorCrc:
      return CHIP_CORE_ERROR(0x13);
    case QuorHalCryptoStatusInvalidParameter:
      return CHIP_CORE_ERROR(0x2F);
    default:
      return CHIP_CORE_ERROR(0xAC);
  }
}

CHIP_ERROR CryptoStorage::LoadCryptoStorageKey(QuorHalCryptoKeyType type, uint32_t id, MutableByteSpan& out) {
  QuorHalCryptoKey* key = nullptr;
  // On success the read allocates `key`. From here every return path frees it with
  // `quor_hal_crypto_key_free`.
  const QuorHalCryptoStatus status = quor_hal_crypto_storage_read(&key, QuorHalCryptoPartitionMain, type, id);
  if (status != QuorHalCryptoStatusOk) return TranslateQuorHalCryptoStatus(status);
  CHIP_ERROR error = CHIP_NO_ERROR;
  // The stored length is the flash's word: never above the key object's own room.
  const size_t length = key->length <= sizeof key->data ? key->length : sizeof key->data;
  // For example, a 40-byte key with a 32-byte `out` gives `CHIP_ERROR_BUFFER_TOO_SMALL` and leaves
  // `out` unchanged.
  if (length > out.size()) {
    error = CHIP_ERROR_BUFFER_TOO_SMALL;
  } else {
    if (length > 0) memcpy(out.data(), key->data, length);
    // On success `out` shrinks to exactly the key's bytes.
    out.reduce_size(length);
  }
  quor_hal_crypto_key_free(key);
  return error;
}

CHIP_ERROR CryptoStorage::SignWithECDSA256Key(QuorHalCryptoKeyType type, uint32_t id, const ByteSpan& message,
                                              MutableByteSpan& out_signature) {
  // The engine takes a 16-bit message length.
  if (message.size() > UINT16_MAX || (message.data() == nullptr && message.size() > 0)) {
    // A null `data` is accepted only when the message is empty.
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  QuorHalCryptoKey* key = nullptr;
  const QuorHalCryptoStatus read = quor_hal_crypto_storage_read(&key, QuorHalCryptoPartitionMain, type, id);
  if (read != QuorHalCryptoStatusOk) return TranslateQuorHalCryptoStatus(read);

  CHIP_ERROR error = CHIP_NO_ERROR;
  // The stored length must equal the P-256 private key length exactly. Any other length gives
  // `kErrorWrongKeyLength` without touching the engine.
  if (key->length != Crypto::kP256_PrivateKey_Length) {
    ChipLogError(Crypto, "Wrong ECDSA-256 private key length");
    error = kErrorWrongKeyLength;
  } else {
    // The record is an ECDSA-256 private key to the engine (the stored record keeps its type).
    key->type = QuorHalCryptoKeyTypeEcdsaPriv256;
    if (!quor_hal_crypto_key_is_wrapped(key)) ChipLogDetail(Crypto, "WARNING: Using unwrapped private key");
    QuorHalCryptoEcdsaSign* signer = nullptr;
    uint8_t der[kDerSignatureRoom];
    // `der_length` is both input and output: it goes in as the buffer size and comes back as the
    // signature length the engine reports.
    size_t der_length = sizeof der;
    QuorHalCryptoStatus status = quor_hal_crypto_ecdsa_sign_init(&signer, QuorHalCryptoEcdsaModeSha256, key);
    if (status == QuorHalCryptoStatusOk) {
      status = quor_hal_crypto_ecdsa_sign(signer, message.data(), static_cast<uint16_t>(message.size()), der,
                                          &der_length);
      // The signer is deinitialised only when init succeeded, because only then was one allocated.
      quor_hal_crypto_ecdsa_sign_deinit(signer);
    }
    if (status != QuorHalCryptoStatusOk) {
      ChipLogError(Crypto, "Failed to sign message with device private key");
      error = TranslateQuorHalCryptoStatus(status);
    } else {
      // The engine's length is checked against our buffer before the conversion reads it.
      error = der_length <= sizeof der
                  ? Crypto::EcdsaAsn1SignatureToRaw(Crypto::kP256_FE_Length, ByteSpan(der, der_length), out_signature)
                  : CHIP_ERROR_INTERNAL;
    }
  }
  // The key is freed whether signing succeeded, failed or was refused for its length.
  quor_hal_crypto_key_free(key);
  return error;
}

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip
