// Certificate signing requests (PKCS #10) for a P-256 key pair, written as DER by hand: the
// request is small and fixed in shape (subject "O=CSR", the key, no attributes).
#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "der_writer.h"

namespace chip {
namespace Crypto {

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kBitString = 0x03;

// version INTEGER 0
constexpr uint8_t kVersion[] = {0x02, 0x01, 0x00};
// Name: SEQUENCE { SET { SEQUENCE { organizationName (2.5.4.10), UTF8String "CSR" } } }
constexpr uint8_t kSubject[] = {0x30, 0x0E, 0x31, 0x0C, 0x30, 0x0A, 0x06, 0x03, 0x55, 0x04,
                                0x0A, 0x0C, 0x03, 'C',  'S',  'R'};
// SubjectPublicKeyInfo up to the key: SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 },
// BIT STRING (no unused bits) ...
constexpr uint8_t kPublicKeyInfoPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                                            0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
// attributes [0] IMPLICIT SET OF Attribute: none
constexpr uint8_t kNoAttributes[] = {0xA0, 0x00};
// AlgorithmIdentifier: ecdsa-with-SHA256
constexpr uint8_t kSignatureAlgorithm[] = {0x30, 0x0A, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};

constexpr size_t kInfoContentLength =
    sizeof kVersion + sizeof kSubject + sizeof kPublicKeyInfoPrefix + kP256_PublicKey_Length + sizeof kNoAttributes;
static_assert(kInfoContentLength < 0x80, "the request info's length takes one byte");
constexpr size_t kInfoLength = 2 + kInfoContentLength;

}  // namespace

CHIP_ERROR GenerateCertificateSigningRequest(const P256Keypair* keypair, MutableByteSpan& csr_span) {
  if (keypair == nullptr || csr_span.data() == nullptr) return CHIP_ERROR_INVALID_ARGUMENT;
  if (csr_span.size() < kMIN_CSR_Buffer_Size) return CHIP_ERROR_BUFFER_TOO_SMALL;
  if (!keypair->IsInitialized()) return CHIP_ERROR_INCORRECT_STATE;

  uint8_t info[kInfoLength];
  internal::DerWriter info_writer(info, sizeof info);
  info_writer.Header(kSequence, kInfoContentLength);
  info_writer.Bytes(kVersion, sizeof kVersion);
  info_writer.Bytes(kSubject, sizeof kSubject);
  info_writer.Bytes(kPublicKeyInfoPrefix, sizeof kPublicKeyInfoPrefix);
  info_writer.Bytes(keypair->Pubkey().ConstBytes(), kP256_PublicKey_Length);
  info_writer.Bytes(kNoAttributes, sizeof kNoAttributes);
  if (!info_writer.Ok() || info_writer.Length() != sizeof info) return CHIP_ERROR_INTERNAL;

  P256ECDSASignature raw;
  CHIP_ERROR error = keypair->ECDSA_sign_msg(info, sizeof info, raw);
  if (error != CHIP_NO_ERROR) return error;
  uint8_t der_signature[kMax_ECDSA_Signature_Length_Der];
  MutableByteSpan der(der_signature);
  error = EcdsaRawSignatureToAsn1(kP256_FE_Length, raw.Span(), der);
  if (error != CHIP_NO_ERROR) return error;

  const size_t bit_string_content = 1 + der.size();
  const size_t content = sizeof info + sizeof kSignatureAlgorithm +
                         internal::DerWriter::HeaderLength(bit_string_content) + bit_string_content;
  internal::DerWriter writer(csr_span.data(), csr_span.size());
  writer.Header(kSequence, content);
  writer.Bytes(info, sizeof info);
  writer.Bytes(kSignatureAlgorithm, sizeof kSignatureAlgorithm);
  writer.Header(kBitString, bit_string_content);
  writer.Byte(0x00);  // no unused bits
  writer.Bytes(der.data(), der.size());
  if (!writer.Ok()) return CHIP_ERROR_BUFFER_TOO_SMALL;
  csr_span.reduce_size(writer.Length());
  return CHIP_NO_ERROR;
}

}  // namespace Crypto
}  // namespace chip
