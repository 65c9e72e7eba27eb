#pragma once
// Certificates for tests, written as X.509 DER with P-256 keys and ECDSA-SHA-256: Matter
// operational roots, intermediates and node certificates (subject attributes with the node,
// fabric, root and intermediate ids as 16 upper-case hex digits) and attestation chains
// (PAA -> PAI -> DAC, with vendor and product ids as 4 hex digits). The keys are chip::Crypto's,
// so the device's own crypto signs and the tests judge with openssl.
#include <crypto/CHIPCryptoPAL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace chip {
namespace Testing {

using Bytes = std::vector<uint8_t>;

// One attribute of a subject: the OID's content bytes and its text.
struct NameAttribute {
  Bytes oid;
  std::string text;
};

struct CertificateRequest {
  std::vector<NameAttribute> subject;
  bool isCA = false;
  uint64_t serial = 1;
};

// A name as DER.
Bytes EncodeName(const std::vector<NameAttribute>& attributes);
// A certificate for `subjectKey` issued by `issuerKey` under `issuerName` (a self-signed one
// when the issuer is the subject).
Bytes IssueCertificate(const CertificateRequest& request, const Crypto::P256PublicKey& subjectKey,
                       const Crypto::P256Keypair& issuerKey, const Bytes& issuerName);

NameAttribute CommonName(const std::string& text);
NameAttribute MatterId(const uint8_t (&oid)[10], uint64_t value, int hexDigits = 16);

// A certificate authority: its key pair, name and certificate.
class TestCA {
 public:
  // A self-signed root with these subject attributes.
  explicit TestCA(std::vector<NameAttribute> subject);
  // An intermediate issued by `parent`.
  TestCA(const TestCA& parent, std::vector<NameAttribute> subject);

  Bytes Issue(const CertificateRequest& request, const Crypto::P256PublicKey& subjectKey);
  const Bytes& Certificate() const { return mCertificate; }
  const Bytes& Name() const { return mName; }
  const Crypto::P256Keypair& Keypair() const { return *mKey; }

 private:
  std::unique_ptr<Crypto::P256Keypair> mKey;
  Bytes mName;
  Bytes mCertificate;
  uint64_t mNextSerial = 100;
};

// The public key a PKCS #10 request (DER) carries, after checking its signature; false for
// anything else.
bool PublicKeyOfCSR(const Bytes& csr, Crypto::P256PublicKey& key);

}  // namespace Testing
}  // namespace chip
