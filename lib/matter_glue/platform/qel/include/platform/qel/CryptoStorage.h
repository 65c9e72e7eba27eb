#pragma once
// The Matter factory records in the key storage (main partition): reading them into the
// stack's buffers, and signing with the attestation key through the network processor's crypto
// engine, so that a wrapped key never leaves it. Record lengths come from flash and are checked
// against every buffer; nothing is trusted.
//
// Threads only; every call is a round trip to the network processor.
#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"
#include "lib/support/Span.h"
#include "quor_hal/quor_hal_crypto.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

// Record ids of type QuorHalCryptoKeyTypeMatterAttestation (13).
enum MatterAttestationId : uint32_t { PK = 0, DAC = 1, PAI = 2 };
// Record ids of type QuorHalCryptoKeyTypeMatterSetup (14).
enum MatterSetupId : uint32_t {
  SPAKE2PSalt = 0,
  SPAKE2PVerifier = 1,
  SPAKE2PIterCount = 2,
  SetupDiscriminator = 3,
  SetupPasscode = 4,
};
// Record ids of type QuorHalCryptoKeyTypeMatterDeviceInfo (15).
enum MatterDeviceInfoId : uint32_t {
  VendorId = 0,
  ProductId = 1,
  VendorName = 2,
  ProductName = 3,
  PartNumber = 4,
  ProductUrl = 5,
  ProductLabel = 6,
  SerialNumber = 7,
  ManufacturingDate = 8,
};

// A private key record that is not 32 bytes.
inline constexpr CHIP_ERROR kErrorWrongKeyLength = CHIP_CORE_ERROR(0x0F);

class CryptoStorage {
 public:
  // The record's bytes into `out`, shrunk to its length; CHIP_ERROR_BUFFER_TOO_SMALL (0x19) for
  // a record longer than `out`; the key storage's statuses translated.
  static CHIP_ERROR LoadCryptoStorageKey(QuorHalCryptoKeyType type, uint32_t id, MutableByteSpan& out);
  // ECDSA P-256 with SHA-256 over `message` with the 32-byte private key record; the raw
  // 64-byte signature into `out_signature` (shrunk to 64). kErrorWrongKeyLength for a record of
  // another length.
  static CHIP_ERROR SignWithECDSA256Key(QuorHalCryptoKeyType type, uint32_t id, const ByteSpan& message,
                                        MutableByteSpan& out_signature);
  static MutableByteSpan ToMutableByteSpan(char* buf, size_t size) {
    return MutableByteSpan(reinterpret_cast<uint8_t*>(buf), size);
  }
  // Ok 0; Fail, Unavailable 0x9F; FailWrite 0xAF; StorageFull 0x0B; Duplicate 0x1A; NotFound
  // 0xA0; ErrorCrc 0x13; InvalidParameter 0x2F; anything else 0xAC.
  static CHIP_ERROR TranslateQuorHalCryptoStatus(QuorHalCryptoStatus status);
};

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip
