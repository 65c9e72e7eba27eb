// X.509 written by hand for the tests: the few fixed shapes Matter's certificates take.
#include "commissioner/TestCertificates.h"

#include <credentials/CHIPCert.h>

#include <cstdio>
#include <cstring>

namespace chip {
namespace Testing {

namespace {

// Appends `more` to the end of `out`.
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Writes a DER tag, length and content. Lengths below 128 take one byte, up to 255 take 0x81 plus
// one byte, and longer ones take 0x82 plus two bytes. For example, 200 bytes give 0x81 0xC8 and
// 300 bytes give 0x82 0x01 0x2C.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFF) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  Append(out, content);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) Append(out, part);
  return out;
}

// Writes a minimal big-endian DER INTEGER. Leading zero bytes are skipped except the last, and a
// zero is prepended when the top bit is set, so the value stays positive. For example, 0 gives 02
// 01 00, 100 gives 02 01 64 and 128 gives 02 02 00 80.
Bytes Integer(uint64_t value) {
  Bytes content;
  for (int shift = 56; shift >= 0; shift -= 8) {
    const uint8_t byte = static_cast<uint8_t>(value >> shift);
    if (content.empty() && byte == 0 && shift != 0) continue;
    if (content.empty() && (byte & 0x80)) content.push_back(0);
    content.push_back(byte);
  }
  return Tlv(0x02, content);
}

// Tag 0x0C gives a UTF8String, 0x17 a UTCTime and 0x18 a GeneralizedTime, as the callers use them.
Bytes Text(uint8_t tag, const std::string& text) { return Tlv(tag, Bytes(text.begin(), text.end())); }

const Bytes kEcdsaWithSha256 = Tlv(0x30, Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02}));

Bytes PublicKeyInfo(const Crypto::P256PublicKey& key) {
  // The BIT STRING's first content byte is the unused-bit count, 0 here, followed by the full
  // public key bytes.
  Bytes bits{0x00};
  bits.insert(bits.end(), key.ConstBytes(), key.ConstBytes() + Crypto::kP256_PublicKey_Length);
  // The algorithm identifier is a SEQUENCE of two OIDs, followed by the key as a BIT STRING.
  return Tlv(0x30, Concat({Tlv(0x30, Concat({Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01}),
                                            Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07})})),
                           Tlv(0x03, bits)}));
}

// A key's identifier: the first 20 bytes of SHA-256 over the key (RFC 7093's method 1).
Bytes KeyId(const Crypto::P256PublicKey& key) {
  uint8_t digest[Crypto::kSHA256_Hash_Length];
  Crypto::Hash_SHA256(key.ConstBytes(), Crypto::kP256_PublicKey_Length, digest);
  return Bytes(digest, digest + 20);
}

Bytes Extensions(bool isCA, const Crypto::P256PublicKey& subjectKey, const Crypto::P256PublicKey& issuerKey) {
  // Basic constraints are marked critical. A CA gets the cA flag TRUE, while a leaf gets an empty
  // SEQUENCE, meaning not a CA.
  const Bytes basicConstraints =
      Tlv(0x30, Concat({Tlv(0x06, {0x55, 0x1D, 0x13}), Tlv(0x01, {0xFF}),
                        Tlv(0x04, Tlv(0x30, isCA ? Tlv(0x01, {0xFF}) : Bytes{}))}));
  // keyCertSign and cRLSign for a CA, digitalSignature for a leaf.
  const Bytes keyUsage = Tlv(0x30, Concat({Tlv(0x06, {0x55, 0x1D, 0x0F}), Tlv(0x01, {0xFF}),
                                           Tlv(0x04, isCA ? Tlv(0x03, {0x01, 0x06}) : Tlv(0x03, {0x07, 0x80}))}));
  // For a self-signed certificate the subject and issuer keys are the same, so the subject and
  // authority key ids are equal.
  const Bytes subjectKeyId = Tlv(0x30, Concat({Tlv(0x06, {0x55, 0x1D, 0x0E}), Tlv(0x04, Tlv(0x04, KeyId(subjectKey)))}));
  const Bytes authorityKeyId =
      Tlv(0x30, Concat({Tlv(0x06, {0x55, 0x1D, 0x23}), Tlv(0x04, Tlv(0x30, Tlv(0x80, KeyId(issuerKey))))}));
  // Extensions go under the explicit context tag [3] of the to-be-signed certificate.
  return Tlv(0xA3, Tlv(0x30, Concat({basicConstraints, keyUsage, subjectKeyId, authorityKeyId})));
}

}  // namespace

Bytes EncodeName(const std::vector<NameAttribute>& attributes) {
  Bytes sets;
  for (const auto& attribute : attributes) {
    // Each attribute gets its own SET holding one OID and UTF8String pair, in the given order. An
    // empty list encodes as an empty SEQUENCE.
    Append(sets, Tlv(0x31, Tlv(0x30, Concat({Tlv(0x06, attribute.oid), Text(0x0C, attribute.text)}))));
  }
  return Tlv(0x30, sets);
}

NameAttribute CommonName(const std::string& text) { return {{0x55, 0x04, 0x03}, text}; }

NameAttribute MatterId(const uint8_t (&oid)[10], uint64_t value, int hexDigits) {
  char text[17];
  // Upper-case hex, zero-padded to hexDigits. For example, 1 with 16 digits gives
  // 0000000000000001, and 0xFFF1 with 4 gives FFF1. The 17-byte buffer holds 16 digits plus the
  // terminator.
  snprintf(text, sizeof text, "%0*llX", hexDigits, static_cast<unsigned long long>(value));
  return {Bytes(oid, oid + 10), text};
}

Bytes IssueCertificate(const CertificateRequest& request, const Crypto::P256PublicKey& subjectKey,
                       const Crypto::P256Keypair& issuerKey, const Bytes& issuerName) {
  // Every certificate gets the same fixed validity, with the notAfter date written as
  // GeneralizedTime.
  const Bytes validity = Tlv(0x30, Concat({Text(0x17, "250101000000Z"), Text(0x18, "99991231235959Z")}));
  // [0] INTEGER 2 marks an X.509 v3 certificate. The signature algorithm appears inside the signed
  // part and again outside, and the two must match.
  const Bytes tbs = Tlv(0x30, Concat({Tlv(0xA0, Integer(2)), Integer(request.serial), kEcdsaWithSha256, issuerName,
                                      validity, EncodeName(request.subject), PublicKeyInfo(subjectKey),
                                      Extensions(request.isCA, subjectKey, issuerKey.Pubkey())}));
  Crypto::P256ECDSASignature raw;
  // A signing or conversion failure returns an empty certificate rather than an error.
  if (issuerKey.ECDSA_sign_msg(tbs.data(), tbs.size(), raw) != CHIP_NO_ERROR) return {};
  uint8_t der[Crypto::kMax_ECDSA_Signature_Length_Der];
  MutableByteSpan derSpan(der);
  // ECDSA_sign_msg yields raw r||s, while X.509 needs the DER SEQUENCE of two INTEGERs, so the raw
  // signature is converted first.
  if (Crypto::EcdsaRawSignatureToAsn1(Crypto::kP256_FE_Length, raw.Span(), derSpan) != CHIP_NO_ERROR) return {};
  Bytes bits{0x00};
  bits.insert(bits.end(), derSpan.data(), derSpan.data() + derSpan.size());
  return Tlv(0x30, Concat({tbs, kEcdsaWithSha256, Tlv(0x03, bits)}));
}

TestCA::TestCA(std::vector<NameAttribute> subject) : mKey(std::make_unique<Crypto::P256Keypair>()) {
  mKey->Initialize(Crypto::ECPKeyTarget::ECDSA);
  mName = EncodeName(subject);
  // A root takes serial 1 and is signed by its own key under its own name, so subject and issuer
  // coincide.
  mCertificate = IssueCertificate({std::move(subject), true, 1}, mKey->Pubkey(), *mKey, mName);
}

TestCA::TestCA(const TestCA& parent, std::vector<NameAttribute> subject)
    : mKey(std::make_unique<Crypto::P256Keypair>()) {
  mKey->Initialize(Crypto::ECPKeyTarget::ECDSA);
  mName = EncodeName(subject);
  // An intermediate takes serial 2 and is signed by the parent's key under the parent's name.
  mCertificate = IssueCertificate({std::move(subject), true, 2}, mKey->Pubkey(), parent.Keypair(), parent.Name());
}

Bytes TestCA::Issue(const CertificateRequest& request, const Crypto::P256PublicKey& subjectKey) {
  CertificateRequest numbered = request;
  // Whatever serial the request carries is replaced by this CA's counter, which starts at 100 and
  // rises with each call.
  numbered.serial = mNextSerial++;
  return IssueCertificate(numbered, subjectKey, *mKey, mName);
}

bool PublicKeyOfCSR(const Bytes& csr, Crypto::P256PublicKey& key) {
  // CertificationRequest ::= SEQUENCE { info SEQUENCE { version, subject, SPKI, [0] attrs },
  // algorithm, BIT STRING signature }: find the key where the request's fixed shape puts it.
  static const uint8_t kKeyPrefix[] = {0x03, 0x42, 0x00, 0x04};
  // Scans for the first byte run that matches the key prefix. Only that first match is examined,
  // and the function returns from inside the loop.
  for (size_t i = 0; i + sizeof kKeyPrefix + 64 <= csr.size(); ++i) {
    if (memcmp(csr.data() + i, kKeyPrefix, sizeof kKeyPrefix) != 0) continue;
    // Copying starts three bytes in, so the prefix's last byte becomes the first byte of the key.
    memcpy(key.Bytes(), csr.data() + i + 3, Crypto::kP256_PublicKey_Length);
    // The request's info is its first element; its signature the last bit string.
    if (csr.size() < 4 || csr[0] != 0x30) return false;
    // The outer header is two bytes, or two plus the count of length bytes in long form. For
    // example, csr[1] = 0x81 gives 3.
    const size_t header = (csr[1] & 0x80) ? 2 + (csr[1] & 0x7F) : 2;
    if (header + 2 > csr.size() || csr[header] != 0x30) return false;
    size_t infoLength = csr[header + 1];
    size_t infoHeader = 2;
    if (infoLength & 0x80) {
      const size_t bytes = infoLength & 0x7F;
      infoLength = 0;
      for (size_t b = 0; b < bytes; ++b) infoLength = (infoLength << 8) | csr[header + 2 + b];
      infoHeader += bytes;
    }
    // infoEnd is just past the request info, where the algorithm SEQUENCE must begin.
    const size_t infoEnd = header + infoHeader + infoLength;
    // algorithm (12 bytes), then BIT STRING { 0, DER signature }.
    if (infoEnd + 12 + 3 > csr.size() || csr[infoEnd + 12] != 0x03) return false;
    // Past the BIT STRING's tag, one-byte length and unused-bit count lies the DER signature.
    const size_t sigStart = infoEnd + 12 + 3;
    uint8_t raw[Crypto::kP256_ECDSA_Signature_Length_Raw];
    MutableByteSpan rawSpan(raw);
    if (Crypto::EcdsaAsn1SignatureToRaw(Crypto::kP256_FE_Length, ByteSpan(csr.data() + sigStart, csr.size() - sigStart),
                                        rawSpan) != CHIP_NO_ERROR) {
      return false;
    }
    Crypto::P256ECDSASignature signature;
    memcpy(signature.Bytes(), raw, sizeof raw);
    signature.SetLength(sizeof raw);
    // The signature covers the whole request info, including its own tag and length, from `header`
    // to `infoEnd`. It is checked with the key found above, which shows that the CSR's signer
    // holds that key.
    return key.ECDSA_validate_msg_signature(csr.data() + header, infoEnd - header, signature) == CHIP_NO_ERROR;
  }
  return false;
}

}  // namespace Testing
}  // namespace chip
