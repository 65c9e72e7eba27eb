#pragma once
// What the node reads from an operational or attestation certificate (X.509 DER, P-256 with
// ECDSA-SHA-256): the signed part, the subject's key, the signature, whether it is a CA, and the
// Matter identities in its subject (node id, fabric id; vendor and product id for attestation).
// Every length comes from the certificate and is checked against its buffer; anything this
// decoder does not understand is CHIP_ERROR_INVALID_ARGUMENT. Validity dates are not checked:
// the node may not know the time while it is commissioned.
#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>

#include <crypto/CHIPCryptoPAL.h>

#include <cstdint>

namespace chip {
namespace Credentials {

struct ChipCertificateData {
  ByteSpan mTBSCertificate;  // the signed part, within the decoded buffer
  ByteSpan mIssuer;          // the issuer's Name, DER
  ByteSpan mSubject;         // the subject's Name, DER
  Crypto::P256PublicKey mPublicKey;
  Crypto::P256ECDSASignature mSignature;
  bool mIsCA = false;
  bool mHasNodeId = false;
  bool mHasFabricId = false;
  bool mHasVendorId = false;
  bool mHasProductId = false;
  uint64_t mNodeId = 0;
  uint64_t mFabricId = 0;
  uint16_t mVendorId = 0;
  uint16_t mProductId = 0;
};

// The spans in `out` point into `der`, which must outlive it.
CHIP_ERROR DecodeX509Cert(const ByteSpan& der, ChipCertificateData& out);
// CHIP_NO_ERROR when `signer` signed the certificate (and its issuer is the signer's subject
// when `signerSubject` is given); CHIP_ERROR_INVALID_SIGNATURE otherwise.
CHIP_ERROR VerifyCertSignature(const ChipCertificateData& cert, const Crypto::P256PublicKey& signer,
                               const ByteSpan& signerSubject = ByteSpan());

// Matter's subject attributes (1.3.6.1.4.1.37244.x.y), DER content of the OID.
constexpr uint8_t kOidMatterNodeId[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xA2, 0x7C, 0x01, 0x01};
constexpr uint8_t kOidMatterFabricId[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xA2, 0x7C, 0x01, 0x05};
constexpr uint8_t kOidMatterRcacId[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xA2, 0x7C, 0x01, 0x04};
constexpr uint8_t kOidMatterIcacId[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xA2, 0x7C, 0x01, 0x03};
constexpr uint8_t kOidMatterVendorId[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xA2, 0x7C, 0x02, 0x01};
constexpr uint8_t kOidMatterProductId[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xA2, 0x7C, 0x02, 0x02};

}  // namespace Credentials
}  // namespace chip
