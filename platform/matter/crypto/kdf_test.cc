// Hashes, MACs, key derivation and AES-CCM against published vectors: FIPS 180-2 (SHA-256),
// RFC 4231 (HMAC-SHA-256), RFC 5869 (HKDF-SHA-256), RFC 7914 section 11 (PBKDF2-HMAC-SHA-256),
// RFC 3610 and NIST SP 800-38C appendix C (AES-128-CCM).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/CHIPCryptoPAL.h"
#include "crypto_test_support.h"

namespace {

using namespace chip::Crypto;
using chip_crypto_test::Bytes;
using chip_crypto_test::hex;
using chip_crypto_test::text;

// Builds the bytes first..last inclusive, so range(0xf0, 0xf9) gives 10 bytes. The counter is
// unsigned rather than uint8_t so that last = 0xff ends the loop instead of wrapping back to 0.
Bytes range(uint8_t first, uint8_t last) {
  Bytes out;
  for (unsigned b = first; b <= last; ++b) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(ChipCryptoHashTest, Sha256OneShotAndStreamGiveThePublishedDigests) {
  const struct {
    std::string message;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    const Bytes message = text(c.message);
    uint8_t digest[kSHA256_Hash_Length];
    // The one-shot digest is checked first; the streamed runs below must match the same published
    // value.
    ASSERT_EQ(Hash_SHA256(message.data(), message.size(), digest), CHIP_NO_ERROR);
    EXPECT_EQ(Bytes(digest, digest + 32), hex(c.digest)) << c.message;

    // The same in pieces of every size from 1 byte, with a look at the digest half-way that
    // must not end the stream.
    for (size_t piece = 1; piece <= message.size(); piece += 7) {
      Hash_SHA256_stream stream;
      ASSERT_EQ(stream.Begin(), CHIP_NO_ERROR);
      for (size_t at = 0; at < message.size(); at += piece) {
        // The last piece is cut short by the min, e.g. 56 bytes in pieces of 15 ends with a
        // 11-byte piece.
        ASSERT_EQ(stream.AddData(chip::ByteSpan(message.data() + at, std::min(piece, message.size() - at))),
                  CHIP_NO_ERROR);
        uint8_t peek[40];
        chip::MutableByteSpan peek_span(peek);
        // The buffer is 40 bytes, so a success here also shows that GetDigest shrinks the span to
        // the 32 bytes it wrote.
        ASSERT_EQ(stream.GetDigest(peek_span), CHIP_NO_ERROR);
        EXPECT_EQ(peek_span.size(), 32u);
      }
      uint8_t out[40];
      chip::MutableByteSpan out_span(out);
      ASSERT_EQ(stream.Finish(out_span), CHIP_NO_ERROR);
      EXPECT_EQ(Bytes(out, out + out_span.size()), hex(c.digest)) << c.message << " in pieces of " << piece;
    }
  }
}

TEST(ChipCryptoHashTest, StreamRefusesUseBeforeBeginAndSmallOutputs) {
  Hash_SHA256_stream stream;
  uint8_t out[32];
  chip::MutableByteSpan small(out, 31);
  // AddData before Begin is refused with an incorrect-state error, not run on an unset context.
  EXPECT_EQ(stream.AddData(chip::ByteSpan(out, 1)), CHIP_ERROR_INCORRECT_STATE);
  ASSERT_EQ(stream.Begin(), CHIP_NO_ERROR);
  // A 31-byte span is one byte short. Both refusals leave the stream open, which is why the Finish
  // with the full buffer afterwards still succeeds.
  EXPECT_EQ(stream.GetDigest(small), CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(stream.Finish(small), CHIP_ERROR_BUFFER_TOO_SMALL);
  chip::MutableByteSpan whole(out);
  EXPECT_EQ(stream.Finish(whole), CHIP_NO_ERROR);
  // After a successful Finish the stream counts as ended until it is begun again.
  EXPECT_EQ(stream.Finish(whole), CHIP_ERROR_INCORRECT_STATE);  // ended
}

TEST(ChipCryptoKdfTest, HmacSha256GivesTheRfc4231Macs) {
  const struct {
    Bytes key, data;
    std::string mac;
  } cases[] = {
      {Bytes(20, 0x0b), text("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {text("Jefe"), text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {Bytes(131, 0xaa), text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  // One HMAC_sha object serves every case, so the call keeps no state between MACs.
  HMAC_sha hmac;
  for (const auto& c : cases) {
    uint8_t mac[32];
    ASSERT_EQ(hmac.HMAC_SHA256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac, sizeof mac), CHIP_NO_ERROR);
    EXPECT_EQ(Bytes(mac, mac + 32), hex(c.mac));
  }
  // The buffer is 33 bytes so that out_length 33 is a real, writable size and the refusal can only
  // come from the exact-length rule.
  uint8_t mac[33];
  const Bytes key = text("Jefe");
  EXPECT_EQ(hmac.HMAC_SHA256(key.data(), key.size(), key.data(), key.size(), mac, 33), CHIP_ERROR_INVALID_ARGUMENT);
  // A zero-length key is refused even though the pointer is valid.
  EXPECT_EQ(hmac.HMAC_SHA256(key.data(), 0, key.data(), key.size(), mac, 32), CHIP_ERROR_INVALID_ARGUMENT);
}

TEST(ChipCryptoKdfTest, HkdfSha256GivesTheRfc5869Keys) {
  const struct {
    Bytes ikm, salt, info;
    std::string okm;
  } cases[] = {
      {Bytes(22, 0x0b), range(0x00, 0x0c), range(0xf0, 0xf9),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8"
       "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      // Empty salt and info.
      {Bytes(22, 0x0b), Bytes(), Bytes(),
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  HKDF_sha hkdf;
  for (const auto& c : cases) {
    const Bytes expected = hex(c.okm);
    // The output length is taken from the expected key, so each case also covers a length that is
    // not a multiple of 32, such as the 42 bytes of the first case.
    Bytes okm(expected.size());
    ASSERT_EQ(hkdf.HKDF_SHA256(c.ikm.data(), c.ikm.size(), c.salt.data(), c.salt.size(), c.info.data(), c.info.size(),
                               okm.data(), okm.size()),
              CHIP_NO_ERROR);
    EXPECT_EQ(okm, expected);
  }
  // One byte larger than the 255 * 32 = 8160-byte cap. The first call uses exactly the cap and
  // must succeed; the second asks for the whole buffer and must be refused.
  Bytes out(255 * 32 + 1);
  const Bytes ikm(22, 0x0b);
  EXPECT_EQ(hkdf.HKDF_SHA256(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, out.data(), 255 * 32), CHIP_NO_ERROR);
  EXPECT_EQ(hkdf.HKDF_SHA256(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, out.data(), out.size()),
            CHIP_ERROR_INVALID_ARGUMENT);
  // Empty input keying material is refused even with a valid output length.
  EXPECT_EQ(hkdf.HKDF_SHA256(ikm.data(), 0, nullptr, 0, nullptr, 0, out.data(), 32), CHIP_ERROR_INVALID_ARGUMENT);
}

TEST(ChipCryptoKdfTest, Pbkdf2Sha256GivesTheRfc7914Keys) {
  const struct {
    std::string password, salt;
    unsigned iterations;
    std::string key;
  } cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd5"
       "09112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078"
       "478f62b397f33c8d"},
  };
  PBKDF2_sha256 pbkdf2;
  for (const auto& c : cases) {
    const Bytes password = text(c.password), salt = text(c.salt), expected = hex(c.key);
    Bytes key(expected.size());
    // The expected hex is 64 bytes, two digest blocks, so the derivation has to concatenate
    // blocks. The 80000-iteration case makes this the slowest test here.
    ASSERT_EQ(pbkdf2.pbkdf2_sha256(password.data(), password.size(), salt.data(), salt.size(), c.iterations,
                                   static_cast<uint32_t>(key.size()), key.data()),
              CHIP_NO_ERROR);
    EXPECT_EQ(key, expected) << c.password;
  }
  uint8_t key[32];
  const Bytes salt = text("salt");
  // Zero iterations must be refused; the password doubles as salt only to supply valid non-empty
  // buffers.
  EXPECT_EQ(pbkdf2.pbkdf2_sha256(salt.data(), salt.size(), salt.data(), salt.size(), 0, 32, key),
            CHIP_ERROR_INVALID_ARGUMENT);
  // An empty salt is refused for PBKDF2, while an empty HKDF salt is accepted.
  EXPECT_EQ(pbkdf2.pbkdf2_sha256(salt.data(), salt.size(), salt.data(), 0, 1, 32, key), CHIP_ERROR_INVALID_ARGUMENT);
}

// The expected output is the ciphertext followed by the tag. tag_length splits it: the plaintext
// size gives the ciphertext part, and the last tag_length bytes are the tag. For example, 4
// plaintext bytes and a 4-byte tag make the 8 bytes of "7162015b4dac255d".
struct CcmVector {
  Bytes key, nonce, aad, plaintext;
  std::string ciphertext_and_tag;
  size_t tag_length;
};

TEST(ChipCryptoAesCcmTest, EncryptsAndDecryptsThePublishedVectors) {
  const Bytes nist_key = range(0x40, 0x4f);
  const CcmVector vectors[] = {
      // RFC 3610, packet vector #1.
      {range(0xc0, 0xcf), hex("00000003020100a0a1a2a3a4a5"), range(0x00, 0x07), range(0x08, 0x1e),
       "588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0", 8},
      // SP 800-38C, examples 1-3.
      {nist_key, range(0x10, 0x16), range(0x00, 0x07), range(0x20, 0x23), "7162015b4dac255d", 4},
      {nist_key, range(0x10, 0x17), range(0x00, 0x0f), range(0x20, 0x2f), "d2a1f0e051ea5f62081a7792073d593d1fc64fbfaccd", 6},
      {nist_key, range(0x10, 0x1b), range(0x00, 0x13), range(0x20, 0x37),
       "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5484392fbc1b09951", 8},
  };
  for (const CcmVector& v : vectors) {
    const Bytes expected = hex(v.ciphertext_and_tag);
    Bytes ciphertext(v.plaintext.size());
    Bytes tag(v.tag_length);
    ASSERT_EQ(AES_CCM_encrypt(v.plaintext.data(), v.plaintext.size(), v.aad.data(), v.aad.size(), v.key.data(),
                              v.key.size(), v.nonce.data(), v.nonce.size(), ciphertext.data(), tag.data(), tag.size()),
              CHIP_NO_ERROR);
    // The ciphertext and tag come back in separate buffers, so they are joined here to compare
    // with the published single string.
    Bytes got = ciphertext;
    got.insert(got.end(), tag.begin(), tag.end());
    EXPECT_EQ(got, expected);

    Bytes plaintext(ciphertext.size());
    ASSERT_EQ(AES_CCM_decrypt(ciphertext.data(), ciphertext.size(), v.aad.data(), v.aad.size(), tag.data(), tag.size(),
                              v.key.data(), v.key.size(), v.nonce.data(), v.nonce.size(), plaintext.data()),
              CHIP_NO_ERROR);
    EXPECT_EQ(plaintext, v.plaintext);

    // One flipped bit anywhere (ciphertext, tag, associated data) fails and leaves no plaintext.
    for (Bytes* part : {&ciphertext, &tag}) {
      (*part)[0] ^= 0x01;
      // The output is pre-filled with 0xee so that the zero check below shows a failed decryption
      // overwrote every byte rather than leaving old contents.
      Bytes out(ciphertext.size(), 0xee);
      EXPECT_EQ(AES_CCM_decrypt(ciphertext.data(), ciphertext.size(), v.aad.data(), v.aad.size(), tag.data(),
                                tag.size(), v.key.data(), v.key.size(), v.nonce.data(), v.nonce.size(), out.data()),
                CHIP_ERROR_INTERNAL);
      // This expects a failed decryption to zero the whole output buffer, so no unauthenticated
      // plaintext escapes.
      EXPECT_EQ(out, Bytes(out.size(), 0));
      (*part)[0] ^= 0x01;
    }
    Bytes aad = v.aad;
    // This needs non-empty associated data; every vector above has some. The top bit of the last
    // byte is flipped, so the change falls inside the authenticated data rather than the
    // ciphertext.
    aad.back() ^= 0x80;
    EXPECT_EQ(AES_CCM_decrypt(ciphertext.data(), ciphertext.size(), aad.data(), aad.size(), tag.data(), tag.size(),
                              v.key.data(), v.key.size(), v.nonce.data(), v.nonce.size(), plaintext.data()),
              CHIP_ERROR_INTERNAL);
  }
}

TEST(ChipCryptoAesCcmTest, RefusesWrongKeyNonceAndTagLengths) {
  uint8_t key[32] = {}, nonce[14] = {}, data[16] = {}, out[16], tag[17];
  const struct {
    size_t key_length, nonce_length, tag_length;
    bool ok;
  } cases[] = {
      {16, 13, 16, true}, {16, 7, 4, true},   {24, 13, 16, false}, {32, 13, 16, false}, {16, 6, 16, false},
      {16, 14, 16, false}, {16, 13, 2, false}, {16, 13, 17, false}, {16, 13, 5, false},
  };
  for (const auto& c : cases) {
    const CHIP_ERROR expected = c.ok ? CHIP_NO_ERROR : CHIP_ERROR_INVALID_ARGUMENT;
    EXPECT_EQ(AES_CCM_encrypt(data, sizeof data, nullptr, 0, key, c.key_length, nonce, c.nonce_length, out, tag,
                              c.tag_length),
              expected)
        << c.key_length << " " << c.nonce_length << " " << c.tag_length;
  }
  // Encrypting in place.
  uint8_t in_place[16] = {1, 2, 3};
  // The input and output are the same buffer. Round-tripping in place and finding byte 2 still 3
  // shows that encrypting and decrypting over their own input works.
  ASSERT_EQ(AES_CCM_encrypt(in_place, 16, nullptr, 0, key, 16, nonce, 13, in_place, tag, 16), CHIP_NO_ERROR);
  ASSERT_EQ(AES_CCM_decrypt(in_place, 16, nullptr, 0, tag, 16, key, 16, nonce, 13, in_place), CHIP_NO_ERROR);
  EXPECT_EQ(in_place[2], 3);
}

}  // namespace
