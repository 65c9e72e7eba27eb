// Certificates read back: the identities and the CA flag come out as written, signatures check
// against the issuer only, and no truncation or damage of the bytes reads outside them.
#include <gtest/gtest.h>

#include <credentials/CHIPCert.h>

#include "commissioner/TestCertificates.h"

namespace {

using namespace chip;
using namespace chip::Testing;
using chip::Credentials::ChipCertificateData;

struct Chain {
  Chain()
      : root({MatterId(Credentials::kOidMatterRcacId, 1)}),
        icac(root, {MatterId(Credentials::kOidMatterIcacId, 2), MatterId(Credentials::kOidMatterFabricId, 0xFAB)}) {
    key.Initialize(Crypto::ECPKeyTarget::ECDSA);
    noc = icac.Issue({{MatterId(Credentials::kOidMatterNodeId, 0x1122334455667788), MatterId(Credentials::kOidMatterFabricId, 0xFAB)}},
                     key.Pubkey());
  }
  TestCA root, icac;
  Crypto::P256Keypair key;
  Bytes noc;
};

TEST(ChipCert, ANodeCertificateGivesItsIdentitiesKeyAndIssuer) {
  Chain chain;
  ChipCertificateData noc, icac, root;
  ASSERT_EQ(Credentials::DecodeX509Cert(ByteSpan(chain.noc.data(), chain.noc.size()), noc), CHIP_NO_ERROR);
  ASSERT_EQ(Credentials::DecodeX509Cert(ByteSpan(chain.icac.Certificate().data(), chain.icac.Certificate().size()), icac),
            CHIP_NO_ERROR);
  ASSERT_EQ(Credentials::DecodeX509Cert(ByteSpan(chain.root.Certificate().data(), chain.root.Certificate().size()), root),
            CHIP_NO_ERROR);
  EXPECT_TRUE(noc.mHasNodeId && noc.mHasFabricId);
  EXPECT_EQ(noc.mNodeId, 0x1122334455667788u);
  EXPECT_EQ(noc.mFabricId, 0xFABu);
  EXPECT_FALSE(noc.mIsCA);
  EXPECT_TRUE(icac.mIsCA && root.mIsCA);
  EXPECT_EQ(memcmp(noc.mPublicKey.ConstBytes(), chain.key.Pubkey().ConstBytes(), 65), 0);
  EXPECT_EQ(Credentials::VerifyCertSignature(noc, icac.mPublicKey, icac.mSubject), CHIP_NO_ERROR);
  EXPECT_EQ(Credentials::VerifyCertSignature(icac, root.mPublicKey, root.mSubject), CHIP_NO_ERROR);
  EXPECT_EQ(Credentials::VerifyCertSignature(root, root.mPublicKey, root.mSubject), CHIP_NO_ERROR);
  // The root did not sign the node's certificate, and the node's issuer is not the root.
  EXPECT_EQ(Credentials::VerifyCertSignature(noc, root.mPublicKey), CHIP_ERROR_INVALID_SIGNATURE);
  EXPECT_EQ(Credentials::VerifyCertSignature(noc, icac.mPublicKey, root.mSubject), CHIP_ERROR_INVALID_SIGNATURE);
}

TEST(ChipCert, EveryTruncationAndEverySingleByteChangeIsRefusedOrStillConsistent) {
  Chain chain;
  ChipCertificateData icac;
  ASSERT_EQ(Credentials::DecodeX509Cert(ByteSpan(chain.icac.Certificate().data(), chain.icac.Certificate().size()), icac),
            CHIP_NO_ERROR);
  for (size_t length = 0; length < chain.noc.size(); ++length) {
    Bytes cut(chain.noc.begin(), chain.noc.begin() + static_cast<long>(length));
    ChipCertificateData data;
    EXPECT_NE(Credentials::DecodeX509Cert(ByteSpan(cut.data(), cut.size()), data), CHIP_NO_ERROR) << length;
  }
  // A changed byte either breaks the structure or the signature: never a valid certificate.
  for (size_t at = 0; at < chain.noc.size(); ++at) {
    Bytes changed = chain.noc;
    changed[at] ^= 0x41;
    ChipCertificateData data;
    if (Credentials::DecodeX509Cert(ByteSpan(changed.data(), changed.size()), data) != CHIP_NO_ERROR) continue;
    EXPECT_NE(Credentials::VerifyCertSignature(data, icac.mPublicKey, icac.mSubject), CHIP_NO_ERROR) << at;
  }
}

}  // namespace
