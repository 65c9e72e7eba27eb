// X.509 certificates read by hand: a small strict DER reader over the bytes given, which walks
// only the fields the node needs and checks every length against what is left.
#include <credentials/CHIPCert.h>
#include <lib/support/CodeUtils.h>

#include <cstring>

namespace chip {
namespace Credentials {

namespace {

// Identifier octets of the DER types read here; 0xA0 and 0xA3 are the constructed context tags [0]
// (version) and [3] (extensions) of the TBS part.
constexpr uint8_t kTagBoolean = 0x01;
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagBitString = 0x03;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagUtf8String = 0x0C;
constexpr uint8_t kTagPrintableString = 0x13;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagSet = 0x31;
constexpr uint8_t kTagVersion = 0xA0;
constexpr uint8_t kTagExtensions = 0xA3;

constexpr uint8_t kOidEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr uint8_t kOidPrime256v1[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr uint8_t kOidEcdsaWithSha256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
constexpr uint8_t kOidBasicConstraints[] = {0x55, 0x1D, 0x13};

// One element: its tag, its content and the whole of it (header included).
struct Element {
  uint8_t tag = 0;
  ByteSpan content;
  ByteSpan whole;
};

// The untagged Next either consumes one whole element or returns false with the position
// unchanged; the tagged forms still move past an element whose tag does not match, and every
// caller then gives up. Nested content is read by a new reader over element.content, so no read
// goes past the outer element's end.
class DerReader {
 public:
  explicit DerReader(const ByteSpan& data) : mData(data) {}
  bool AtEnd() const { return mPos == mData.size(); }
  // At the end it returns 0, which matches none of the tags checked, so optional-field tests fall
  // through.
  uint8_t PeekTag() const { return AtEnd() ? 0 : mData.data()[mPos]; }

  bool Next(Element& element) {
    const size_t start = mPos;
    const size_t left = mData.size() - mPos;
    if (left < 2) return false;
    const uint8_t* p = mData.data() + mPos;
    // A length byte below 0x80 is the length itself; otherwise its low 7 bits count the big-endian
    // length bytes that follow. For example, 82 01 2C gives a header of 4 and a length of 300.
    size_t length = p[1];
    size_t header = 2;
    if (length & 0x80) {
      const size_t bytes = length & 0x7F;
      // A count of zero, which is the indefinite form that DER does not allow, is refused, and so
      // is any count above two, which keeps the shift from overflowing.
      if (bytes == 0 || bytes > 2 || left < 2 + bytes) return false;  // no certificate is 64 KB
      length = 0;
      for (size_t i = 0; i < bytes; ++i) length = (length << 8) | p[2 + i];
      header += bytes;
    }
    // `left` is at least `header` here, so the subtraction cannot wrap.
    if (length > left - header) return false;
    element.tag = p[0];
    element.content = ByteSpan(p + header, length);
    element.whole = ByteSpan(p, header + length);
    mPos = start + header + length;
    return true;
  }
  bool Next(uint8_t tag, Element& element) { return Next(element) && element.tag == tag; }
  bool Next(uint8_t tag) {
    Element ignored;
    return Next(tag, ignored);
  }

 private:
  ByteSpan mData;
  size_t mPos = 0;
};

// A length of 0 skips memcmp, so an empty span whose data is null still equals an empty array.
bool Equal(const ByteSpan& a, const uint8_t* b, size_t length) {
  return a.size() == length && (length == 0 || memcmp(a.data(), b, length) == 0);
}
template <size_t N>
bool Equal(const ByteSpan& a, const uint8_t (&b)[N]) {
  return Equal(a, b, N);
}

// Matter's identities are upper-case hex of a fixed width.
bool ParseHex(const ByteSpan& text, size_t digits, uint64_t& out) {
  // The width must match exactly: with four digits, "00AB" parses, while "AB" and lower-case
  // "00ab" fail. Sixteen digits fill uint64_t exactly, so no set bit is shifted out.
  if (text.size() != digits) return false;
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    const uint8_t c = text.data()[i];
    uint8_t v;
    if (c >= '0' && c <= '9') {
      v = static_cast<uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      v = static_cast<uint8_t>(c - 'A' + 10);
    } else {
      return false;
    }
    out = (out << 4) | v;
  }
  return true;
}

// Name ::= SEQUENCE OF SET OF AttributeTypeAndValue: the Matter attributes it holds.
bool ReadName(const Element& name, ChipCertificateData* out) {
  // Each set and attribute is checked for shape even when out is null, which is how the issuer is
  // only validated. Attributes with other OIDs are accepted and ignored, and a repeated Matter
  // attribute overwrites the earlier one.
  if (name.tag != kTagSequence) return false;
  DerReader sets(name.content);
  while (!sets.AtEnd()) {
    Element set;
    if (!sets.Next(kTagSet, set)) return false;
    DerReader attributes(set.content);
    while (!attributes.AtEnd()) {
      Element attribute, oid, value;
      if (!attributes.Next(kTagSequence, attribute)) return false;
      DerReader fields(attribute.content);
      if (!fields.Next(kTagOid, oid) || !fields.Next(value) || !fields.AtEnd()) return false;
      if (out == nullptr) continue;
      // A Matter attribute whose value is not UTF8String or PrintableString fails the whole name.
      const bool text = value.tag == kTagUtf8String || value.tag == kTagPrintableString;
      uint64_t number = 0;
      if (Equal(oid.content, kOidMatterNodeId)) {
        if (!text || !ParseHex(value.content, 16, number)) return false;
        out->mHasNodeId = true;
        out->mNodeId = number;
      } else if (Equal(oid.content, kOidMatterFabricId)) {
        if (!text || !ParseHex(value.content, 16, number)) return false;
        out->mHasFabricId = true;
        out->mFabricId = number;
      } else if (Equal(oid.content, kOidMatterVendorId)) {
        if (!text || !ParseHex(value.content, 4, number)) return false;
        out->mHasVendorId = true;
        out->mVendorId = static_cast<uint16_t>(number);
      } else if (Equal(oid.content, kOidMatterProductId)) {
        if (!text || !ParseHex(value.content, 4, number)) return false;
        out->mHasProductId = true;
        out->mProductId = static_cast<uint16_t>(number);
      }
    }
  }
  return true;
}

// The algorithm SEQUENCE must hold the ECDSA-with-SHA256 OID and nothing else, with no parameters
// element.
bool ReadSignatureAlgorithm(DerReader& reader) {
  Element algorithm, oid;
  if (!reader.Next(kTagSequence, algorithm)) return false;
  DerReader fields(algorithm.content);
  return fields.Next(kTagOid, oid) && Equal(oid.content, kOidEcdsaWithSha256) && fields.AtEnd();
}

bool ReadPublicKey(const Element& info, Crypto::P256PublicKey& key) {
  if (info.tag != kTagSequence) return false;
  DerReader fields(info.content);
  Element algorithm, bits, type, curve;
  if (!fields.Next(kTagSequence, algorithm) || !fields.Next(kTagBitString, bits) || !fields.AtEnd()) return false;
  DerReader ids(algorithm.content);
  if (!ids.Next(kTagOid, type) || !Equal(type.content, kOidEcPublicKey) || !ids.Next(kTagOid, curve) ||
      !Equal(curve.content, kOidPrime256v1) || !ids.AtEnd()) {
    return false;
  }
  // The content is an unused-bits byte that must be 0, followed by the point, which must begin
  // with 0x04. The copy skips only that first byte, so the 0x04 stays in the key.
  if (bits.content.size() != 1 + Crypto::kP256_PublicKey_Length || bits.content.data()[0] != 0 ||
      bits.content.data()[1] != 0x04) {
    return false;
  }
  memcpy(key.Bytes(), bits.content.data() + 1, Crypto::kP256_PublicKey_Length);
  return true;
}

// The [3] wrapper must hold exactly one SEQUENCE. Each extension is an OID, an optional critical
// BOOLEAN and an OCTET STRING, and only basic constraints is opened.
bool ReadExtensions(const Element& wrapper, ChipCertificateData& out) {
  DerReader outer(wrapper.content);
  Element list;
  if (!outer.Next(kTagSequence, list) || !outer.AtEnd()) return false;
  DerReader extensions(list.content);
  while (!extensions.AtEnd()) {
    Element extension, oid, value;
    if (!extensions.Next(kTagSequence, extension)) return false;
    DerReader fields(extension.content);
    if (!fields.Next(kTagOid, oid)) return false;
    if (fields.PeekTag() == kTagBoolean && !fields.Next(kTagBoolean)) return false;  // critical
    if (!fields.Next(kTagOctetString, value) || !fields.AtEnd()) return false;
    if (!Equal(oid.content, kOidBasicConstraints)) continue;
    DerReader constraints(value.content);
    Element sequence, ca;
    if (!constraints.Next(kTagSequence, sequence)) return false;
    DerReader members(sequence.content);
    // cA is optional, and without it mIsCA keeps its reset value; members after it are not read.
    if (members.PeekTag() == kTagBoolean) {
      if (!members.Next(kTagBoolean, ca) || ca.content.size() != 1) return false;
      out.mIsCA = ca.content.data()[0] != 0;
    }
  }
  return true;
}

}  // namespace

CHIP_ERROR DecodeX509Cert(const ByteSpan& der, ChipCertificateData& out) {
  // The reset keeps fields of an earlier decode from surviving; on failure, fields set before the
  // error remain.
  out = ChipCertificateData();
  if (der.data() == nullptr) return CHIP_ERROR_INVALID_ARGUMENT;
  DerReader top(der);
  Element certificate, tbs, signature;
  // Bytes after the one top-level SEQUENCE are refused.
  if (!top.Next(kTagSequence, certificate) || !top.AtEnd()) return CHIP_ERROR_INVALID_ARGUMENT;
  DerReader parts(certificate.content);
  if (!parts.Next(kTagSequence, tbs) || !ReadSignatureAlgorithm(parts) || !parts.Next(kTagBitString, signature) ||
      !parts.AtEnd()) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }

  DerReader fields(tbs.content);
  Element issuer, subject, key;
  // The serial, inner algorithm and validity are checked only for shape, and their values are not
  // kept.
  if (fields.PeekTag() == kTagVersion && !fields.Next(kTagVersion)) return CHIP_ERROR_INVALID_ARGUMENT;
  if (!fields.Next(kTagInteger) || !ReadSignatureAlgorithm(fields) || !fields.Next(kTagSequence, issuer) ||
      !fields.Next(kTagSequence) /* validity */ || !fields.Next(kTagSequence, subject) ||
      !fields.Next(kTagSequence, key)) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  // The issuer is walked with a null target, so only the subject's identities land in out.
  if (!ReadName(issuer, nullptr) || !ReadName(subject, &out) || !ReadPublicKey(key, out.mPublicKey)) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  while (!fields.AtEnd()) {
    Element extra;
    if (!fields.Next(extra)) return CHIP_ERROR_INVALID_ARGUMENT;
    if (extra.tag == kTagExtensions && !ReadExtensions(extra, out)) return CHIP_ERROR_INVALID_ARGUMENT;
  }

  // After the zero unused-bits byte comes the DER ECDSA signature, which is converted to raw r and
  // s.
  if (signature.content.size() < 2 || signature.content.data()[0] != 0) return CHIP_ERROR_INVALID_ARGUMENT;
  MutableByteSpan raw(out.mSignature.Bytes(), Crypto::kP256_ECDSA_Signature_Length_Raw);
  ReturnErrorOnFailure(Crypto::EcdsaAsn1SignatureToRaw(Crypto::kP256_FE_Length, signature.content.SubSpan(1), raw));
  ReturnErrorOnFailure(out.mSignature.SetLength(raw.size()));
  // These spans point into `der`, which must therefore outlive `out` for VerifyCertSignature and
  // for subject comparisons.
  out.mTBSCertificate = tbs.whole;
  out.mIssuer = issuer.whole;
  out.mSubject = subject.whole;
  return CHIP_NO_ERROR;
}

CHIP_ERROR VerifyCertSignature(const ChipCertificateData& cert, const Crypto::P256PublicKey& signer,
                               const ByteSpan& signerSubject) {
  // An empty signerSubject skips the name check; otherwise the issuer's whole DER must equal it
  // byte for byte.
  if (signerSubject.size() != 0 && !Equal(cert.mIssuer, signerSubject.data(), signerSubject.size())) {
    return CHIP_ERROR_INVALID_SIGNATURE;
  }
  // An empty TBS span means no successful decode filled this data.
  if (cert.mTBSCertificate.size() == 0) return CHIP_ERROR_INVALID_ARGUMENT;
  const CHIP_ERROR error =
      signer.ECDSA_validate_msg_signature(cert.mTBSCertificate.data(), cert.mTBSCertificate.size(), cert.mSignature);
  return error == CHIP_NO_ERROR ? CHIP_NO_ERROR : CHIP_ERROR_INVALID_SIGNATURE;
}

}  // namespace Credentials
}  // namespace chip
