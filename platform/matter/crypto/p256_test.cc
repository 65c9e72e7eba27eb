// P-256 key pairs, signatures, ECDH and certificate requests, judged by openssl where it can
// judge (its signatures verify here, ours there; its ECDH agrees with ours; it verifies our
// requests). Tests that need openssl skip, saying so, where it is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/CHIPCryptoPAL.h"
#include "tinycrypt/ecc.h"

namespace {

using namespace chip::Crypto;
using Bytes = std::vector<uint8_t>;

// A counter-mode stream of bytes, so that key pairs in these tests are repeatable.
uint32_t test_rng_state = 1;
// Advances the state once per byte and keeps bits 16 to 23 of it, so the same starting state
// always gives the same bytes. It never fails, and its return of 1 is the nonzero that
// mbedtls_random in random.cpp treats as success.
int test_rng(uint8_t* dest, unsigned int size) {
  for (unsigned i = 0; i < size; ++i) {
    test_rng_state = test_rng_state * 1103515245u + 12345u;
    dest[i] = static_cast<uint8_t>(test_rng_state >> 16);
  }
  return 1;
}
int failing_rng(uint8_t*, unsigned int) { return 0; }

class P256Test : public ::testing::Test {
 protected:
  // Every test here draws its keys from the repeatable source. The state is not reset here, so
  // only a test that sets test_rng_state itself gets fixed keys.
  void SetUp() override { uECC_set_rng(test_rng); }
  // With no source installed, mbedtls_random in random.cpp falls back to the application core's
  // generator for whatever runs next.
  void TearDown() override { uECC_set_rng(nullptr); }
};

// std::system returns 0 only when the command exits 0, so any failure to find or run openssl
// counts as missing.
bool have_openssl() { return std::system("openssl version > /dev/null 2>&1") == 0; }

std::string temp_path(const std::string& name) {
  // The process id keeps test processes that run in parallel from overwriting each other's files
  // in the shared temporary directory.
  return ::testing::TempDir() + "chip_crypto_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string& path, const Bytes& bytes) {
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // any openssl command reads the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes. A file that fails to open gives an empty vector, which the
  // callers' size checks then reject.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; its output and whether it exited 0.
std::pair<std::string, bool> run(const std::string& command) {
  // Merging stderr into the pipe puts openssl's error text into the output that failing
  // expectations print.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string output;
  char chunk[256];
  while (pipe != nullptr && std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  // pclose returns the wait status, which is 0 only for a normal exit with code 0. A failed popen
  // counts as failure.
  const int status = pipe == nullptr ? -1 : pclose(pipe);
  return {output, status == 0};
}

// SubjectPublicKeyInfo (DER) of an uncompressed P-256 point, for openssl.
Bytes public_key_der(const P256PublicKey& key) {
  // A fixed header for a P-256 key, followed by the 65 point bytes appended unchanged.
  Bytes der = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
               0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
  der.insert(der.end(), key.ConstBytes(), key.ConstBytes() + key.Length());
  return der;
}

Bytes raw_to_der(const P256ECDSASignature& raw) {
  uint8_t der[kMax_ECDSA_Signature_Length_Der];
  chip::MutableByteSpan span(der);
  // EXPECT rather than ASSERT, because this helper returns a value. The span shrinks to the DER
  // length actually written.
  EXPECT_EQ(EcdsaRawSignatureToAsn1(kP256_FE_Length, raw.Span(), span), CHIP_NO_ERROR);
  return Bytes(der, der + span.size());
}

// An openssl key pair: its PEM file, private scalar and public key.
struct OpensslKey {
  std::string pem;
  // The 32-byte scalar and the 65-byte uncompressed point copied out of the DER form. Both stay
  // empty if that form had an unexpected size.
  Bytes scalar, point;
};

OpensslKey openssl_key(const std::string& name) {
  OpensslKey key{temp_path(name + ".pem"), {}, {}};
  EXPECT_TRUE(run("openssl ecparam -name prime256v1 -genkey -noout -out " + key.pem).second);
  const std::string der = temp_path(name + ".der");
  EXPECT_TRUE(run("openssl ec -in " + key.pem + " -outform DER -out " + der).second);
  // ECPrivateKey: 30 77 02 01 01 04 20 <scalar> a0 0a <curve> a1 44 03 42 00 <point>
  const Bytes sec1 = read_file(der);
  std::remove(der.c_str());
  // 121 bytes is the whole layout above, so the scalar starts after its seven leading bytes and
  // the point is its last 65.
  EXPECT_EQ(sec1.size(), 121u);
  if (sec1.size() == 121) {
    key.scalar.assign(sec1.begin() + 7, sec1.begin() + 39);
    key.point.assign(sec1.end() - 65, sec1.end());
  }
  return key;
}

// Signatures cross both ways. openssl verifies ours after raw-to-DER conversion, and we verify
// openssl's after DER-to-raw conversion. Then a shortened message and another key are each
// refused.
TEST_F(P256Test, OurSignaturesVerifyWithOpensslAndTheirsHere) {
  if (!have_openssl()) GTEST_SKIP() << "openssl is not installed: nothing independent to judge the signatures";
  P256Keypair keypair;
  ASSERT_EQ(keypair.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
  const std::string message = "the light at endpoint 1 is on";
  P256ECDSASignature signature;
  ASSERT_EQ(keypair.ECDSA_sign_msg(reinterpret_cast<const uint8_t*>(message.data()), message.size(), signature),
            CHIP_NO_ERROR);
  EXPECT_EQ(signature.Length(), kP256_ECDSA_Signature_Length_Raw);
  EXPECT_EQ(keypair.Pubkey().ECDSA_validate_msg_signature(reinterpret_cast<const uint8_t*>(message.data()),
                                                          message.size(), signature),
            CHIP_NO_ERROR);

  const std::string pub = temp_path("pub.der"), sig = temp_path("sig.der"), msg = temp_path("msg.bin");
  write_file(pub, public_key_der(keypair.Pubkey()));
  write_file(sig, raw_to_der(signature));
  write_file(msg, Bytes(message.begin(), message.end()));
  // openssl hashes the message with SHA-256 itself, so agreement also shows that sign_msg signs
  // the SHA-256 of the message.
  auto [output, ok] = run("openssl dgst -sha256 -verify " + pub + " -keyform DER -signature " + sig + " " + msg);
  EXPECT_TRUE(ok) << output;
  EXPECT_NE(output.find("Verified OK"), std::string::npos) << output;

  // openssl signs with a key of its own; we verify through the DER-to-raw conversion.
  const OpensslKey theirs = openssl_key("theirs");
  ASSERT_EQ(theirs.point.size(), 65u);
  // openssl writes its DER signature over the file that held ours.
  ASSERT_TRUE(run("openssl dgst -sha256 -sign " + theirs.pem + " -out " + sig + " " + msg).second);
  const Bytes der = read_file(sig);
  uint8_t raw[64];
  chip::MutableByteSpan raw_span(raw);
  ASSERT_EQ(EcdsaAsn1SignatureToRaw(kP256_FE_Length, chip::ByteSpan(der.data(), der.size()), raw_span), CHIP_NO_ERROR);
  P256ECDSASignature their_signature;
  memcpy(their_signature.Bytes(), raw, 64);
  ASSERT_EQ(their_signature.SetLength(64), CHIP_NO_ERROR);
  uint8_t point[65];
  memcpy(point, theirs.point.data(), 65);
  const P256PublicKey their_key(point);
  EXPECT_EQ(their_key.ECDSA_validate_msg_signature(reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                                                   their_signature),
            CHIP_NO_ERROR);
  // The wrong message, or our key, does not verify it.
  EXPECT_EQ(their_key.ECDSA_validate_msg_signature(reinterpret_cast<const uint8_t*>(message.data()),
                                                   message.size() - 1, their_signature),
            CHIP_ERROR_INVALID_SIGNATURE);
  // Under another key, a well-formed signature fails as an invalid signature, not as a bad
  // argument.
  EXPECT_EQ(keypair.Pubkey().ECDSA_validate_msg_signature(reinterpret_cast<const uint8_t*>(message.data()),
                                                          message.size(), their_signature),
            CHIP_ERROR_INVALID_SIGNATURE);
  for (const std::string& path : {pub, sig, msg, theirs.pem}) std::remove(path.c_str());
}

// openssl derives with its private scalar and our public point. We derive with our scalar and its
// point, and again with its key pair deserialised our way. Each result must match openssl's 32
// bytes.
TEST_F(P256Test, EcdhAgreesWithOpensslAndAKeyPairDeserialisedFromIt) {
  if (!have_openssl()) GTEST_SKIP() << "openssl is not installed: nothing independent to judge the shared secret";
  const OpensslKey theirs = openssl_key("ecdh");
  ASSERT_EQ(theirs.point.size(), 65u);
  P256Keypair ours;
  ASSERT_EQ(ours.Initialize(ECPKeyTarget::ECDH), CHIP_NO_ERROR);
  const std::string peer = temp_path("peer.der"), secret_file = temp_path("secret.bin");
  write_file(peer, public_key_der(ours.Pubkey()));
  auto [output, ok] = run("openssl pkeyutl -derive -inkey " + theirs.pem + " -peerkey " + peer +
                          " -peerform DER -out " + secret_file);
  ASSERT_TRUE(ok) << output;
  const Bytes expected = read_file(secret_file);
  ASSERT_EQ(expected.size(), 32u);

  uint8_t point[65];
  memcpy(point, theirs.point.data(), 65);
  P256ECDHDerivedSecret secret;
  ASSERT_EQ(ours.ECDH_derive_secret(P256PublicKey(point), secret), CHIP_NO_ERROR);
  EXPECT_EQ(Bytes(secret.ConstBytes(), secret.ConstBytes() + secret.Length()), expected);

  // openssl's key pair, serialised our way (point, scalar), derives the same from our side.
  P256SerializedKeypair serialized;
  // The serialised layout is the 65-byte point followed by the 32-byte scalar, 97 bytes in all.
  memcpy(serialized.Bytes(), theirs.point.data(), 65);
  memcpy(serialized.Bytes() + 65, theirs.scalar.data(), 32);
  ASSERT_EQ(serialized.SetLength(97), CHIP_NO_ERROR);
  P256Keypair restored;
  ASSERT_EQ(restored.Deserialize(serialized), CHIP_NO_ERROR);
  P256ECDHDerivedSecret again;
  // The roles swap here: openssl's scalar with our point must give the same secret as our scalar
  // with its point.
  ASSERT_EQ(restored.ECDH_derive_secret(ours.Pubkey(), again), CHIP_NO_ERROR);
  EXPECT_EQ(Bytes(again.ConstBytes(), again.ConstBytes() + again.Length()), expected);
  for (const std::string& path : {peer, secret_file, theirs.pem}) std::remove(path.c_str());
}

// Serialize needs an initialised key pair. Deserialize of the 97-byte form must restore a working
// signer, and must reject each damaged copy without leaving the target initialised.
TEST_F(P256Test, SerialisationRoundTripsAndRefusesWhatIsNotAKeyPair) {
  P256Keypair keypair;
  P256SerializedKeypair serialized;
  EXPECT_EQ(keypair.Serialize(serialized), CHIP_ERROR_INCORRECT_STATE);
  ASSERT_EQ(keypair.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
  ASSERT_EQ(keypair.Serialize(serialized), CHIP_NO_ERROR);
  ASSERT_EQ(serialized.Length(), 97u);
  EXPECT_EQ(memcmp(serialized.ConstBytes(), keypair.Pubkey().ConstBytes(), 65), 0);

  P256Keypair restored;
  ASSERT_EQ(restored.Deserialize(serialized), CHIP_NO_ERROR);
  EXPECT_EQ(memcmp(restored.Pubkey().ConstBytes(), keypair.Pubkey().ConstBytes(), 65), 0);
  const uint8_t message[] = {1, 2, 3};
  P256ECDSASignature signature;
  ASSERT_EQ(restored.ECDSA_sign_msg(message, sizeof message, signature), CHIP_NO_ERROR);
  // A signature by the restored pair that verifies under the original public key shows the scalar
  // came back as well.
  EXPECT_EQ(keypair.Pubkey().ECDSA_validate_msg_signature(message, sizeof message, signature), CHIP_NO_ERROR);

  // Stored key pairs come from outside: every way of damaging one is refused.
  const struct {
    const char* what;
    size_t length;
    // Offsets 1 to 64 fall in the point and 65 to 96 in the scalar. The 96-byte case flips nothing
    // and only shortens the length.
    size_t byte;  // flipped; >= 97: none
    int scalar_fill;  // every byte of the scalar; -1: kept
  } damaged[] = {
      {"96 bytes", 96, 97, -1},
      {"a flipped bit in the point", 97, 40, -1},
      {"a flipped bit in the scalar", 97, 80, -1},
      {"the point's format byte", 97, 0, -1},
      {"a scalar of 0", 97, 97, 0x00},
      {"a scalar above the order", 97, 97, 0xff},
  };
  for (const auto& d : damaged) {
    P256SerializedKeypair copy;
    memcpy(copy.Bytes(), serialized.ConstBytes(), 97);
    // Even a flipped scalar bit must be refused, so the test expects Deserialize to notice a
    // scalar that no longer matches the stored point.
    if (d.byte < 97) copy.Bytes()[d.byte] ^= 0x01;
    if (d.scalar_fill >= 0) memset(copy.Bytes() + 65, d.scalar_fill, 32);
    ASSERT_EQ(copy.SetLength(d.length), CHIP_NO_ERROR);
    P256Keypair target;
    EXPECT_EQ(target.Deserialize(copy), CHIP_ERROR_INVALID_ARGUMENT) << d.what;
    EXPECT_FALSE(target.IsInitialized()) << d.what;
  }
}

// Verification must tell a damaged signature (INVALID_SIGNATURE) apart from malformed inputs and
// off-curve keys (INVALID_ARGUMENT). ECDH must also refuse an off-curve peer.
TEST_F(P256Test, VerificationRefusesDamagedSignaturesAndPointsOffTheCurve) {
  P256Keypair keypair;
  ASSERT_EQ(keypair.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
  const uint8_t message[] = "open the commissioning window";
  P256ECDSASignature signature;
  ASSERT_EQ(keypair.ECDSA_sign_msg(message, sizeof message, signature), CHIP_NO_ERROR);
  uint8_t hash[32];
  ASSERT_EQ(Hash_SHA256(message, sizeof message, hash), CHIP_NO_ERROR);
  // validate_hash_signature takes the SHA-256 digest directly, so it must agree with sign_msg,
  // which hashed the message itself.
  EXPECT_EQ(keypair.Pubkey().ECDSA_validate_hash_signature(hash, sizeof hash, signature), CHIP_NO_ERROR);

  // Bytes 0 and 31 are the two ends of r, and 32 and 63 are the two ends of s.
  for (size_t byte : {size_t{0}, size_t{31}, size_t{32}, size_t{63}}) {
    P256ECDSASignature bad = signature;
    bad.Bytes()[byte] ^= 0x10;
    EXPECT_EQ(keypair.Pubkey().ECDSA_validate_msg_signature(message, sizeof message, bad), CHIP_ERROR_INVALID_SIGNATURE)
        << byte;
  }
  P256ECDSASignature zero;
  ASSERT_EQ(zero.SetLength(64), CHIP_NO_ERROR);
  EXPECT_EQ(keypair.Pubkey().ECDSA_validate_msg_signature(message, sizeof message, zero), CHIP_ERROR_INVALID_SIGNATURE);
  P256ECDSASignature short_signature = signature;
  ASSERT_EQ(short_signature.SetLength(63), CHIP_NO_ERROR);
  EXPECT_EQ(keypair.Pubkey().ECDSA_validate_msg_signature(message, sizeof message, short_signature),
            CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(keypair.Pubkey().ECDSA_validate_hash_signature(hash, 31, signature), CHIP_ERROR_INVALID_ARGUMENT);

  uint8_t off_curve[65];
  memcpy(off_curve, keypair.Pubkey().ConstBytes(), 65);
  // Flipping the low bit of y gives a point the test expects to lie off the curve. Both
  // verification and ECDH must refuse it as a bad argument.
  off_curve[64] ^= 0x01;
  EXPECT_EQ(P256PublicKey(off_curve).ECDSA_validate_msg_signature(message, sizeof message, signature),
            CHIP_ERROR_INVALID_ARGUMENT);
  P256ECDHDerivedSecret secret;
  EXPECT_EQ(keypair.ECDH_derive_secret(P256PublicKey(off_curve), secret), CHIP_ERROR_INVALID_ARGUMENT);
}

TEST_F(P256Test, KeysComeFromTheInstalledRandomSourceAndFailWithIt) {
  P256Keypair first, second;
  // Resetting the state to the same value makes both key pairs draw the same bytes, so their
  // public keys must match.
  test_rng_state = 7;
  ASSERT_EQ(first.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
  test_rng_state = 7;
  ASSERT_EQ(second.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
  EXPECT_EQ(memcmp(first.Pubkey().ConstBytes(), second.Pubkey().ConstBytes(), 65), 0);

  // TearDown uninstalls this failing source again after the test.
  uECC_set_rng(failing_rng);
  EXPECT_EQ(uECC_get_rng(), failing_rng);
  P256Keypair none;
  EXPECT_EQ(none.Initialize(ECPKeyTarget::ECDSA), CHIP_ERROR_INTERNAL);
  EXPECT_FALSE(none.IsInitialized());
  P256ECDSASignature signature;
  const uint8_t message[] = {0};
  // Signing with a key pair that already exists also draws random bytes, so it fails the same way.
  // An uninitialised pair instead reports its state.
  EXPECT_EQ(first.ECDSA_sign_msg(message, 1, signature), CHIP_ERROR_INTERNAL);
  EXPECT_EQ(none.ECDSA_sign_msg(message, 1, signature), CHIP_ERROR_INCORRECT_STATE);
}

// The request must pass openssl's signature check and carry our public key. A buffer one byte
// short of kMIN_CSR_Buffer_Size is refused, and so is a key pair never initialised.
TEST_F(P256Test, CertificateRequestVerifiesWithOpensslAndCarriesOurKey) {
  if (!have_openssl()) GTEST_SKIP() << "openssl is not installed: nothing independent to judge the request";
  P256Keypair keypair;
  ASSERT_EQ(keypair.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
  uint8_t buffer[kMIN_CSR_Buffer_Size];
  chip::MutableByteSpan csr(buffer);
  ASSERT_EQ(GenerateCertificateSigningRequest(&keypair, csr), CHIP_NO_ERROR);
  // The span shrinks to the request's length, which is below the full buffer.
  ASSERT_LT(csr.size(), sizeof buffer);
  size_t length = sizeof buffer;
  uint8_t again[kMIN_CSR_Buffer_Size];
  // length goes in as the room available and comes back as the size of the request.
  ASSERT_EQ(keypair.NewCertificateSigningRequest(again, length), CHIP_NO_ERROR);
  EXPECT_GT(length, 0u);

  const std::string path = temp_path("csr.der"), pub = temp_path("csr_pub.der");
  write_file(path, Bytes(csr.data(), csr.data() + csr.size()));
  // -verify checks the request's signature with the public key it carries. -subject prints its
  // name, which must contain the organisation CSR.
  auto [output, ok] = run("openssl req -inform DER -in " + path + " -noout -verify -subject");
  EXPECT_TRUE(ok) << output;
  EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
  EXPECT_NE(output.find("O = CSR"), std::string::npos) << output;
  // Extracting the public key as DER and comparing it with ours proves the request carries this
  // key pair's key.
  ASSERT_TRUE(run("openssl req -inform DER -in " + path + " -noout -pubkey | openssl pkey -pubin -outform DER -out " + pub).second);
  EXPECT_EQ(read_file(pub), public_key_der(keypair.Pubkey()));
  std::remove(path.c_str());
  std::remove(pub.c_str());

  // Room below the minimum, or no key pair yet, is refused.
  chip::MutableByteSpan small(buffer, kMIN_CSR_Buffer_Size - 1);
  // The request above fit in less than the full buffer, yet one byte below the minimum is refused.
  // The check is on the room given, not on what would be written.
  EXPECT_EQ(GenerateCertificateSigningRequest(&keypair, small), CHIP_ERROR_BUFFER_TOO_SMALL);
  P256Keypair empty;
  chip::MutableByteSpan room(buffer);
  EXPECT_EQ(GenerateCertificateSigningRequest(&empty, room), CHIP_ERROR_INCORRECT_STATE);
}

}  // namespace
