// The crypto engine through the whole firmware on the simulated board: results checked against
// the system's mbedTLS (host code), certificate requests against openssl, and what the layer
// refuses, logs and retries.
#include "quor_hal/quor_hal_crypto.h"

#include <gtest/gtest.h>
#include <mbedtls/aes.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/md.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "nwp/sl_si91x_crypto.h"
#include "quor/core/quor_record.h"
#include "sim/host_peer.h"
#include "sim/nwp.h"
#include "sim/nwp_io.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;
using Bytes = std::vector<uint8_t>;

// One host peer serves the whole test binary; it is created on first use and attached by every
// on_device run.
sim::HostPeer& host() {
  static sim::HostPeer peer;
  return peer;
}

// Runs `body` on a firmware thread once the Wi-Fi service has started the network processor.
void on_device(std::function<void()> body, sim::nwp::World world = sim::nwp::default_world()) {
  // The world is configured before boot, so the simulated network processor starts with it.
  sim::nwp::configure(world);
  Boot<BootStage::Firmware>([body] {
    quor_record_open("wifi");
    body();
  });
  host().attach();
  // Simulated time advances in 100 ms steps, at most 600 of them (60 simulated seconds), stopping
  // once body has finished; a timeout prints the firmware log. Tests pass results out through
  // statics and check them after this returns.
  for (int i = 0; i < 600 && !talovar_test::BodyDone(); ++i) sim::Machine::instance().run_for(100 * sim::kMs);
  ASSERT_TRUE(talovar_test::BodyDone()) << talovar_test::Log();
}

Bytes pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  // Each byte is seed + 13*i modulo 256; for example, pattern(3, 9) is 9, 22, 35.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
  return out;
}

QuorHalCryptoKey* raw_key(QuorHalCryptoKeyType type, const Bytes& bytes) {
  QuorHalCryptoKey* key = nullptr;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void; a failed init returns a null key.
  EXPECT_EQ(quor_hal_crypto_key_init_raw(&key, type, bytes.data(), bytes.size()), QuorHalCryptoStatusOk);
  return key;
}

// --- Host references (system mbedTLS) -----------------------------------------------------------

Bytes host_aes(QuorHalCryptoAesMode mode, bool encrypt, const Bytes& key, const Bytes& iv_in, const Bytes& in) {
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  // CTR uses the encryption key schedule in both directions, because counter mode only ever
  // encrypts the counter block.
  if (encrypt || mode == QuorHalCryptoAesModeCtr) {
    mbedtls_aes_setkey_enc(&aes, key.data(), key.size() * 8);
  } else {
    mbedtls_aes_setkey_dec(&aes, key.data(), key.size() * 8);
  }
  Bytes out(in.size());
  // The IV is copied because mbedTLS updates the CBC and CTR IV buffer in place.
  Bytes iv = iv_in;
  const int direction = encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT;
  if (mode == QuorHalCryptoAesModeCbc) {
    mbedtls_aes_crypt_cbc(&aes, direction, in.size(), iv.data(), in.data(), out.data());
  } else if (mode == QuorHalCryptoAesModeEcb) {
    // ECB runs block by block, so the input must be a whole number of 16-byte blocks.
    for (size_t i = 0; i < in.size(); i += 16) mbedtls_aes_crypt_ecb(&aes, direction, in.data() + i, out.data() + i);
  } else {
    uint8_t stream[16];
    size_t offset = 0;
    // Starting at offset 0 with a fresh stream block makes the whole input a single CTR run from
    // the given counter.
    mbedtls_aes_crypt_ctr(&aes, in.size(), &offset, iv.data(), stream, in.data(), out.data());
  }
  mbedtls_aes_free(&aes);
  return out;
}

Bytes host_md(mbedtls_md_type_t type, const Bytes& message, const Bytes* hmac_key = nullptr) {
  const mbedtls_md_info_t* info = mbedtls_md_info_from_type(type);
  Bytes out(mbedtls_md_get_size(info));
  if (hmac_key != nullptr) {
    mbedtls_md_hmac(info, hmac_key->data(), hmac_key->size(), message.data(), message.size(), out.data());
  } else {
    mbedtls_md(info, message.data(), message.size(), out.data());
  }
  return out;
}

// Whether a DER signature over `message` verifies with the public key (0x04, X, Y).
bool host_verify(bool p256, mbedtls_md_type_t md, const Bytes& pub, const Bytes& message, const Bytes& signature) {
  // The hash is computed on the host and ECDSA verifies the signature over that hash; pub must be
  // the uncompressed point.
  const Bytes hash = host_md(md, message);
  mbedtls_ecdsa_context ctx;
  mbedtls_ecdsa_init(&ctx);
  mbedtls_ecp_group_load(&ctx.grp, p256 ? MBEDTLS_ECP_DP_SECP256R1 : MBEDTLS_ECP_DP_SECP224R1);
  bool good = mbedtls_ecp_point_read_binary(&ctx.grp, &ctx.Q, pub.data(), pub.size()) == 0 &&
              mbedtls_ecdsa_read_signature(&ctx, hash.data(), hash.size(), signature.data(), signature.size()) == 0;
  mbedtls_ecdsa_free(&ctx);
  return good;
}

// --- AES ----------------------------------------------------------------------------------------

TEST(QuorHalCryptoTest, AesInEveryModeAndKeySizeMatchesTheReferenceAndRoundTrips) {
  struct Result {
    QuorHalCryptoAesMode mode;
    Bytes key, iv, plain, cipher, back;
  };
  static std::vector<Result> results;
  on_device([] {
    const QuorHalCryptoKeyType types[] = {QuorHalCryptoKeyTypeAes128, QuorHalCryptoKeyTypeAes192,
                                          QuorHalCryptoKeyTypeAes256};
    const size_t sizes[] = {16, 24, 32};
    for (int m = 0; m < 3; ++m) {
      for (int t = 0; t < 3; ++t) {
        // Each of the nine combinations gets its own key seed (m*3+t) and plaintext seed (7t+m);
        // 1392 bytes is 87 whole blocks, under the 1400-byte limit.
        Result r{static_cast<QuorHalCryptoAesMode>(m), pattern(sizes[t], uint8_t(m * 3 + t)), pattern(16, 0x40),
                 pattern(1392, uint8_t(7 * t + m)), {}, {}};
        r.cipher.resize(r.plain.size());
        r.back.resize(r.plain.size());
        QuorHalCryptoKey* key = raw_key(types[t], r.key);
        QuorHalCryptoAes* aes = nullptr;
        ASSERT_EQ(quor_hal_crypto_aes_init(&aes, r.mode, key), QuorHalCryptoStatusOk);
        // ECB is given a null IV, which the layer must accept.
        const uint8_t* iv = r.mode == QuorHalCryptoAesModeEcb ? nullptr : r.iv.data();
        EXPECT_EQ(quor_hal_crypto_aes_encrypt(aes, iv, r.plain.data(), uint16_t(r.plain.size()), r.cipher.data()),
                  QuorHalCryptoStatusOk);
        EXPECT_EQ(quor_hal_crypto_aes_decrypt(aes, iv, r.cipher.data(), uint16_t(r.cipher.size()), r.back.data()),
                  QuorHalCryptoStatusOk);
        quor_hal_crypto_aes_deinit(aes);
        quor_hal_crypto_key_free(key);
        results.push_back(r);
      }
    }
  });
  ASSERT_EQ(results.size(), 9u);
  for (const Result& r : results) {
    // Only the ciphertext is compared with the host; decryption is checked by the round trip on
    // the next line.
    EXPECT_EQ(r.cipher, host_aes(r.mode, true, r.key, r.iv, r.plain)) << "mode " << r.mode << " key " << r.key.size();
    EXPECT_EQ(r.back, r.plain) << "mode " << r.mode << " key " << r.key.size();
  }
}

// Lengths that are not whole blocks or exceed 1400 bytes, and a missing IV outside ECB, are
// refused before the engine is asked; ECB needs no IV; a key of another type makes no handle.
TEST(QuorHalCryptoTest, AesRefusesBadLengthsAndMissingIvsBeforeAskingTheEngine) {
  struct Case {
    QuorHalCryptoAesMode mode;
    size_t length;
    bool iv;
    QuorHalCryptoStatus expected;
  };
  // 20 and 8 are not whole blocks, 1408 is whole blocks but over 1400, CBC and CTR are missing
  // their IV; ECB with 32 bytes and CTR with 0 bytes are accepted.
  static const Case cases[] = {
      {QuorHalCryptoAesModeCbc, 20, true, QuorHalCryptoStatusInvalidParameter},
      {QuorHalCryptoAesModeCbc, 1408, true, QuorHalCryptoStatusInvalidParameter},
      {QuorHalCryptoAesModeCbc, 16, false, QuorHalCryptoStatusInvalidParameter},
      {QuorHalCryptoAesModeCtr, 32, false, QuorHalCryptoStatusInvalidParameter},
      {QuorHalCryptoAesModeEcb, 8, false, QuorHalCryptoStatusInvalidParameter},
      {QuorHalCryptoAesModeEcb, 32, false, QuorHalCryptoStatusOk},
      {QuorHalCryptoAesModeCtr, 0, true, QuorHalCryptoStatusOk},
  };
  static std::vector<QuorHalCryptoStatus> got;
  static uint64_t requests = 0;
  static QuorHalCryptoStatus wrong_type = QuorHalCryptoStatusOk;
  on_device([] {
    static uint8_t in[1408], out[1408], iv[16];
    QuorHalCryptoKey* key = raw_key(QuorHalCryptoKeyTypeAes128, pattern(16, 1));
    // Reading the counter before and after the loop counts only the engine requests these cases
    // made.
    const uint64_t before = sim::nwp::counters().at("crypto_requests");
    for (const Case& c : cases) {
      QuorHalCryptoAes* aes = nullptr;
      // The init status is ignored because every case uses the same valid AES-128 key.
      quor_hal_crypto_aes_init(&aes, c.mode, key);
      got.push_back(quor_hal_crypto_aes_encrypt(aes, c.iv ? iv : nullptr, in, uint16_t(c.length), out));
      quor_hal_crypto_aes_deinit(aes);
    }
    requests = sim::nwp::counters().at("crypto_requests") - before;
    QuorHalCryptoKey* hmac = raw_key(QuorHalCryptoKeyTypeHmacSha256, pattern(16, 1));
    QuorHalCryptoAes* aes = nullptr;
    // An HMAC key passed to aes_init must give InvalidParameter.
    wrong_type = quor_hal_crypto_aes_init(&aes, QuorHalCryptoAesModeCbc, hmac);
    quor_hal_crypto_key_free(hmac);
    quor_hal_crypto_key_free(key);
  });
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].expected) << "case " << i;
  EXPECT_EQ(requests, 2u);  // the two accepted ones only
  EXPECT_EQ(wrong_type, QuorHalCryptoStatusInvalidParameter);
}

// --- SHA and HMAC ---------------------------------------------------------------------------------

TEST(QuorHalCryptoTest, ShaAndHmacInEveryModeMatchTheReference) {
  static const Bytes message = pattern(300, 9);
  static const Bytes hmac_key = pattern(70, 3);  // longer than SHA-256's block: hashed first
  static std::vector<Bytes> sha, hmac, hmac_wrapped;
  static QuorHalCryptoStatus short_digest = QuorHalCryptoStatusOk, short_mac = QuorHalCryptoStatusOk;
  static uint16_t wrapped_length = 0;
  on_device([] {
    // Digest lengths are indexed by SHA mode 0-4 in the order of sha_types below (SHA-1, 256, 384,
    // 512, 224); the HMAC loop uses the first four.
    const size_t sha_lengths[] = {20, 32, 48, 64, 28};
    for (int mode = 0; mode < 5; ++mode) {
      Bytes digest(sha_lengths[mode]);
      EXPECT_EQ(quor_hal_crypto_sha(static_cast<QuorHalCryptoShaMode>(mode), message.data(), uint16_t(message.size()),
                                    digest.data(), digest.size()),
                QuorHalCryptoStatusOk);
      sha.push_back(digest);
    }
    uint8_t scratch[64];
    // A 20-byte output is too small for SHA-256's 32 bytes, so this call must be refused.
    short_digest = quor_hal_crypto_sha(QuorHalCryptoShaModeSha256, message.data(), 3, scratch, 20);
    for (int mode = 0; mode < 4; ++mode) {
      QuorHalCryptoKey* key = nullptr;
      ASSERT_EQ(quor_hal_crypto_key_init_hmac(&key, static_cast<QuorHalCryptoHmacShaMode>(mode), hmac_key.data(),
                                              hmac_key.size()),
                QuorHalCryptoStatusOk);
      QuorHalCryptoKey* wrapped = nullptr;
      // The wrapped copy of each HMAC key must produce the same MAC as the plain key.
      ASSERT_EQ(quor_hal_crypto_wrap_key(key, &wrapped), QuorHalCryptoStatusOk);
      // Overwritten in every mode, so only the last mode's value reaches the check below, which
      // expects wrapping to keep the 70-byte length.
      wrapped_length = wrapped->length;
      for (QuorHalCryptoKey* k : {key, wrapped}) {
        QuorHalCryptoHmac* handle = nullptr;
        ASSERT_EQ(quor_hal_crypto_hmac_init(&handle, k), QuorHalCryptoStatusOk);
        Bytes mac(sha_lengths[mode]);
        EXPECT_EQ(quor_hal_crypto_hmac_digest(handle, message.data(), uint16_t(message.size()), mac.data(), mac.size()),
                  QuorHalCryptoStatusOk);
        // Only SHA-256 also tries a 20-byte output, which is too short for its 32-byte MAC.
        if (mode == 1) short_mac = quor_hal_crypto_hmac_digest(handle, message.data(), 1, scratch, 20);
        quor_hal_crypto_hmac_deinit(handle);
        (k == key ? hmac : hmac_wrapped).push_back(mac);
      }
      quor_hal_crypto_key_free(wrapped);
      quor_hal_crypto_key_free(key);
    }
  });
  // Order matches SHA mode values 0-4 and the sha_lengths table.
  const mbedtls_md_type_t sha_types[] = {MBEDTLS_MD_SHA1, MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA384, MBEDTLS_MD_SHA512,
                                         MBEDTLS_MD_SHA224};
  ASSERT_EQ(sha.size(), 5u);
  for (int mode = 0; mode < 5; ++mode) EXPECT_EQ(sha[mode], host_md(sha_types[mode], message)) << "SHA mode " << mode;
  ASSERT_EQ(hmac.size(), 4u);
  ASSERT_EQ(hmac_wrapped.size(), 4u);
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(hmac[mode], host_md(sha_types[mode], message, &hmac_key)) << "HMAC mode " << mode;
    EXPECT_EQ(hmac_wrapped[mode], hmac[mode]) << "HMAC mode " << mode << " with the wrapped key";
  }
  EXPECT_EQ(wrapped_length, hmac_key.size());
  EXPECT_EQ(short_digest, QuorHalCryptoStatusInvalidParameter);
  EXPECT_EQ(short_mac, QuorHalCryptoStatusInvalidParameter);
}

// --- ECDSA, public keys, wrapping ---------------------------------------------------------------------

// Keys of both curves, plain and wrapped, sign what the reference verifies with the public key
// the layer derives; the device verifies its own signatures and refuses a tampered one with Fail.
TEST(QuorHalCryptoTest, EcdsaSignaturesOfPlainAndWrappedKeysVerifyWithTheDerivedPublicKey) {
  struct Result {
    bool p256;
    bool wrapped;
    QuorHalCryptoEcdsaMode mode;
    Bytes pub, signature;
    QuorHalCryptoStatus verify_good, verify_tampered;
  };
  static std::vector<Result> results;
  static const Bytes message = pattern(800, 77);
  static uint16_t wrapped_aes_length = 0;
  on_device([] {
    for (bool p256 : {false, true}) {
      QuorHalCryptoKey* priv = nullptr;
      // gen_random_key fills 28 or 32 random bytes according to the curve.
      ASSERT_EQ(quor_hal_crypto_gen_random_key(&priv, p256 ? QuorHalCryptoKeyTypeEcdsaPriv256
                                                           : QuorHalCryptoKeyTypeEcdsaPriv224),
                QuorHalCryptoStatusOk);
      QuorHalCryptoKey* pub = nullptr;
      ASSERT_EQ(quor_hal_crypto_gen_asymmetric_pub_key(priv, &pub), QuorHalCryptoStatusOk);
      QuorHalCryptoKey* wrapped = nullptr;
      ASSERT_EQ(quor_hal_crypto_wrap_key(priv, &wrapped), QuorHalCryptoStatusOk);
      // A wrapped private key is 32 bytes for both curves, so a P-224 key grows from 28.
      EXPECT_EQ(wrapped->length, 32);
      for (QuorHalCryptoKey* key : {priv, wrapped}) {
        for (int m = 0; m < 3; ++m) {
          const auto mode = static_cast<QuorHalCryptoEcdsaMode>(m);
          // The 72-byte buffer holds a DER signature of up to 72 bytes; verify_good starts as Fail
          // and verify_tampered as Ok, so a verify call that never runs shows up as a mismatch.
          Result r{p256, key == wrapped, mode, Bytes(pub->data, pub->data + pub->length), Bytes(72),
                   QuorHalCryptoStatusFail, QuorHalCryptoStatusOk};
          QuorHalCryptoEcdsaSign* signer = nullptr;
          ASSERT_EQ(quor_hal_crypto_ecdsa_sign_init(&signer, mode, key), QuorHalCryptoStatusOk);
          // length goes in as the capacity and comes back as the signature's actual size, which
          // the resize then keeps.
          size_t length = r.signature.size();
          EXPECT_EQ(quor_hal_crypto_ecdsa_sign(signer, message.data(), uint16_t(message.size()), r.signature.data(),
                                               &length),
                    QuorHalCryptoStatusOk);
          r.signature.resize(length);
          quor_hal_crypto_ecdsa_sign_deinit(signer);
          QuorHalCryptoEcdsaVerify* verifier = nullptr;
          ASSERT_EQ(quor_hal_crypto_ecdsa_verify_init(&verifier, mode, pub), QuorHalCryptoStatusOk);
          r.verify_good = quor_hal_crypto_ecdsa_verify(verifier, message.data(), uint16_t(message.size()),
                                                       r.signature.data(), uint16_t(r.signature.size()));
          Bytes tampered = message;
          // Flipping one bit of byte 5 must make verification answer Fail, not an error.
          tampered[5] ^= 1;
          r.verify_tampered = quor_hal_crypto_ecdsa_verify(verifier, tampered.data(), uint16_t(tampered.size()),
                                                           r.signature.data(), uint16_t(r.signature.size()));
          quor_hal_crypto_ecdsa_verify_deinit(verifier);
          results.push_back(r);
        }
      }
      quor_hal_crypto_key_free(wrapped);
      quor_hal_crypto_key_free(pub);
      quor_hal_crypto_key_free(priv);
    }
    QuorHalCryptoKey* aes = raw_key(QuorHalCryptoKeyTypeAes128, pattern(16, 2));
    QuorHalCryptoKey* wrapped = nullptr;
    ASSERT_EQ(quor_hal_crypto_wrap_key(aes, &wrapped), QuorHalCryptoStatusOk);
    wrapped_aes_length = wrapped->length;
    quor_hal_crypto_key_free(wrapped);
    quor_hal_crypto_key_free(aes);
  });
  // ECDSA modes 0-2 hash with SHA-256, SHA-384 and SHA-512.
  const mbedtls_md_type_t md[] = {MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA384, MBEDTLS_MD_SHA512};
  // 2 curves, each with a plain and a wrapped key, times 3 modes.
  ASSERT_EQ(results.size(), 12u);
  for (const Result& r : results) {
    const std::string what = std::string(r.p256 ? "P-256" : "P-224") + (r.wrapped ? " wrapped" : " plain") +
                             " mode " + std::to_string(r.mode);
    // Uncompressed public points: 65 bytes for P-256, 57 for P-224.
    EXPECT_EQ(r.pub.size(), r.p256 ? 65u : 57u) << what;
    EXPECT_TRUE(host_verify(r.p256, md[r.mode], r.pub, message, r.signature)) << what;
    EXPECT_EQ(r.verify_good, QuorHalCryptoStatusOk) << what;
    EXPECT_EQ(r.verify_tampered, QuorHalCryptoStatusFail) << what;
  }
  EXPECT_EQ(wrapped_aes_length, 32);
}

// Wrong key types, a key wrapped twice, and local work on a wrapped key are refused.
TEST(QuorHalCryptoTest, KeysOfTheWrongKindAreRefused) {
  static std::vector<QuorHalCryptoStatus> got;
  on_device([] {
    QuorHalCryptoKey* priv = raw_key(QuorHalCryptoKeyTypeEcdsaPriv256, pattern(32, 1));
    QuorHalCryptoKey* priv224 = raw_key(QuorHalCryptoKeyTypeEcdsaPriv224, pattern(28, 1));
    QuorHalCryptoKey* aes = raw_key(QuorHalCryptoKeyTypeAes256, pattern(32, 1));
    QuorHalCryptoKey* record = raw_key(QuorHalCryptoKeyTypeCrtDerEcdsa256, pattern(300, 1));
    QuorHalCryptoKey* wrapped = nullptr;
    // The wrap status is unchecked; wrapped is used by several cases below.
    quor_hal_crypto_wrap_key(priv, &wrapped);
    QuorHalCryptoKey* out = nullptr;
    QuorHalCryptoEcdsaSign* signer = nullptr;
    QuorHalCryptoEcdsaVerify* verifier = nullptr;
    QuorHalCryptoHmac* hmac = nullptr;
    // In order: rewrap a wrapped key, wrap a certificate record, sign with AES, verify with a
    // private key, HMAC with AES, derive a public key from a wrapped key and from AES, make a CSR
    // from a wrapped key and from P-224, and make random public-key and CSR types.
    got = {
        quor_hal_crypto_wrap_key(wrapped, &out),
        quor_hal_crypto_wrap_key(record, &out),
        quor_hal_crypto_ecdsa_sign_init(&signer, QuorHalCryptoEcdsaModeSha256, aes),
        quor_hal_crypto_ecdsa_verify_init(&verifier, QuorHalCryptoEcdsaModeSha256, priv),
        quor_hal_crypto_hmac_init(&hmac, aes),
        quor_hal_crypto_gen_asymmetric_pub_key(wrapped, &out),
        quor_hal_crypto_gen_asymmetric_pub_key(aes, &out),
        quor_hal_crypto_gen_csr_der_ecdsa256(wrapped, &out, "CN=x"),
        quor_hal_crypto_gen_csr_der_ecdsa256(priv224, &out, "CN=x"),
        quor_hal_crypto_gen_random_key(&out, QuorHalCryptoKeyTypeEcdsaPub256),
        quor_hal_crypto_gen_random_key(&out, QuorHalCryptoKeyTypeCsrDerEcdsa256),
    };
    for (QuorHalCryptoKey* k : {priv, priv224, aes, record, wrapped}) quor_hal_crypto_key_free(k);
  });
  ASSERT_EQ(got.size(), 11u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], QuorHalCryptoStatusInvalidParameter) << "case " << i;
}

TEST(QuorHalCryptoTest, ANetworkProcessorWithoutWrappingAnswersUnavailable) {
  static QuorHalCryptoStatus supported = QuorHalCryptoStatusOk, wrap = QuorHalCryptoStatusOk;
  sim::nwp::World world = sim::nwp::default_world();
  // The simulated processor reports no key wrapping, so both calls below must answer Unavailable.
  world.key_wrapping = false;
  on_device(
      [] {
        supported = quor_hal_crypto_is_key_wrapping_supported();
        QuorHalCryptoKey* key = raw_key(QuorHalCryptoKeyTypeHmacSha256, pattern(20, 1));
        QuorHalCryptoKey* wrapped = nullptr;
        wrap = quor_hal_crypto_wrap_key(key, &wrapped);
        EXPECT_EQ(wrapped, nullptr);
        quor_hal_crypto_key_free(key);
      },
      world);
  EXPECT_EQ(supported, QuorHalCryptoStatusUnavailable);
  EXPECT_EQ(wrap, QuorHalCryptoStatusUnavailable);
  // Unavailable is returned without the "Failed to wrap key" line that driver errors log.
  EXPECT_EQ(talovar_test::Log().find("Failed to wrap key"), std::string::npos);
}

// --- Random numbers -------------------------------------------------------------------------------

// The generator's "not ready" answers are asked again (up to ten attempts in all).
TEST(QuorHalCryptoTest, RandomNumbersRetryWhileTheGeneratorIsNotReady) {
  static std::vector<QuorHalCryptoStatus> got;
  static uint64_t not_ready = 0;
  // Two 1024-byte buffers are filled alternately, 20 times each; their final contents must differ.
  static Bytes first(1024), second(1024);
  on_device([] {
    const uint64_t before = sim::nwp::counters().at("trng_not_ready");
    // All 40 requests must succeed although the simulation answers some with not-ready, which the
    // counter difference shows.
    for (int i = 0; i < 40; ++i) got.push_back(quor_hal_crypto_gen_random_buf(i % 2 ? second.data() : first.data(), 1024));
    not_ready = sim::nwp::counters().at("trng_not_ready") - before;
    // Ten "not ready" answers in a row: a failure.
    uint8_t one[1];
    // Exactly kAttempts failures, so every attempt sees not-ready.
    sim::nwp::fail_requests(SIM_NWP_CMD_TRNG_RANDOM, SL_STATUS_SI91X_TRNG_NOT_READY, 10);
    got.push_back(quor_hal_crypto_gen_random_buf(one, 1));
  });
  ASSERT_EQ(got.size(), 41u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(got[i], QuorHalCryptoStatusOk) << "request " << i;
  EXPECT_EQ(got[40], QuorHalCryptoStatusDriverError);
  EXPECT_GT(not_ready, 0u);
  EXPECT_NE(first, second);
  EXPECT_NE(talovar_test::Log().find("Failed to get random numbers: 0x00000b62"), std::string::npos);
}

// --- Driver failures ------------------------------------------------------------------------------

// Each operation logs its own line with the driver's status and answers DriverError.
TEST(QuorHalCryptoTest, DriverFailuresAreLoggedWithTheStatusAndReturnedAsDriverError) {
  struct Case {
    uint16_t command;
    const char* line;
  };
  // Each row pairs by index with calls[] below, so both arrays must keep the same order. In the
  // two TRNG rows only the entropy command or only the key command fails, which reaches each error
  // line in turn.
  static const Case cases[] = {
      {SIM_NWP_CMD_AES, "AES encryption failed, Error Code : 0x00001234"},
      {SIM_NWP_CMD_AES, "AES decryption failed, Error Code : 0x00001234"},
      {SIM_NWP_CMD_ECDSA, "Failed to sign data, Error Code : 0x00001234"},
      {SIM_NWP_CMD_ECDSA, "Failed to verify data, Error Code : 0x00001234"},
      {SIM_NWP_CMD_HMAC, "Failed to compute HMAC, , Error Code : 0x00001234"},
      {SIM_NWP_CMD_SHA, "Failed, Error Code : 0x00001234"},
      {SIM_NWP_CMD_WRAP, "Failed to wrap key: 0x00001234"},
      {SIM_NWP_CMD_TRNG_ENTROPY, "Failed to check TRNG entropy: 0x00001234"},
      {SIM_NWP_CMD_TRNG_KEY, "Failed to program TRNG key: 0x00001234"},
  };
  static std::vector<QuorHalCryptoStatus> got;
  on_device([] {
    uint8_t buffer[128] = {};
    QuorHalCryptoKey* aes = raw_key(QuorHalCryptoKeyTypeAes128, pattern(16, 1));
    QuorHalCryptoKey* priv = raw_key(QuorHalCryptoKeyTypeEcdsaPriv256, pattern(32, 1));
    QuorHalCryptoKey* pub = raw_key(QuorHalCryptoKeyTypeEcdsaPub256, pattern(65, 1));
    QuorHalCryptoKey* hmac_key = raw_key(QuorHalCryptoKeyTypeHmacSha1, pattern(20, 1));
    QuorHalCryptoAes* aes_handle = nullptr;
    quor_hal_crypto_aes_init(&aes_handle, QuorHalCryptoAesModeEcb, aes);
    QuorHalCryptoEcdsaSign* signer = nullptr;
    quor_hal_crypto_ecdsa_sign_init(&signer, QuorHalCryptoEcdsaModeSha256, priv);
    QuorHalCryptoEcdsaVerify* verifier = nullptr;
    quor_hal_crypto_ecdsa_verify_init(&verifier, QuorHalCryptoEcdsaModeSha256, pub);
    QuorHalCryptoHmac* hmac = nullptr;
    quor_hal_crypto_hmac_init(&hmac, hmac_key);
    QuorHalCryptoKey* out = nullptr;
    // Capacity for the signature output.
    size_t length = 72;
    const std::function<QuorHalCryptoStatus()> calls[] = {
        [&] { return quor_hal_crypto_aes_encrypt(aes_handle, nullptr, buffer, 16, buffer); },
        [&] { return quor_hal_crypto_aes_decrypt(aes_handle, nullptr, buffer, 16, buffer); },
        [&] { return quor_hal_crypto_ecdsa_sign(signer, buffer, 16, buffer, &length); },
        [&] { return quor_hal_crypto_ecdsa_verify(verifier, buffer, 16, buffer, 70); },
        [&] { return quor_hal_crypto_hmac_digest(hmac, buffer, 16, buffer, 20); },
        [&] { return quor_hal_crypto_sha(QuorHalCryptoShaModeSha1, buffer, 16, buffer, 20); },
        [&] { return quor_hal_crypto_wrap_key(aes, &out); },
        [&] { return quor_hal_crypto_gen_random_buf(buffer, 16); },
        [&] { return quor_hal_crypto_gen_random_buf(buffer, 16); },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
      // The next single request of that command fails with 0x1234, which the layer logs
      // zero-padded as 0x00001234.
      sim::nwp::fail_requests(cases[i].command, 0x1234, 1);
      got.push_back(calls[i]());
    }
    quor_hal_crypto_aes_deinit(aes_handle);
    quor_hal_crypto_ecdsa_sign_deinit(signer);
    quor_hal_crypto_ecdsa_verify_deinit(verifier);
    quor_hal_crypto_hmac_deinit(hmac);
    for (QuorHalCryptoKey* k : {aes, priv, pub, hmac_key}) quor_hal_crypto_key_free(k);
  });
  const std::string log = talovar_test::Log();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], QuorHalCryptoStatusDriverError) << cases[i].line;
    EXPECT_NE(log.find(cases[i].line), std::string::npos) << cases[i].line;
  }
}

// --- Certificate signing request (judged by openssl) ---------------------------------------------

TEST(QuorHalCryptoTest, ACertificateRequestVerifiesWithOpensslAndCarriesTheSubject) {
  // The request is judged by openssl, so without it the test skips instead of failing.
  if (std::system("openssl version > /dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed: cannot judge the request";
  static Bytes der;
  static Bytes pub;
  static QuorHalCryptoStatus bad_subject = QuorHalCryptoStatusOk;
  on_device([] {
    QuorHalCryptoKey* priv = nullptr;
    ASSERT_EQ(quor_hal_crypto_gen_random_key(&priv, QuorHalCryptoKeyTypeEcdsaPriv256), QuorHalCryptoStatusOk);
    QuorHalCryptoKey* csr = nullptr;
    ASSERT_EQ(quor_hal_crypto_gen_csr_der_ecdsa256(priv, &csr, "CN=talovar-917-0001,O=Talovar,C=DE"),
              QuorHalCryptoStatusOk);
    EXPECT_EQ(csr->type, QuorHalCryptoKeyTypeCsrDerEcdsa256);
    der.assign(csr->data, csr->data + csr->length);
    QuorHalCryptoKey* public_key = nullptr;
    ASSERT_EQ(quor_hal_crypto_gen_asymmetric_pub_key(priv, &public_key), QuorHalCryptoStatusOk);
    pub.assign(public_key->data, public_key->data + public_key->length);
    QuorHalCryptoKey* none = nullptr;
    // An unknown attribute name makes set_subject_name fail, which must return DriverError and log
    // the failure line.
    bad_subject = quor_hal_crypto_gen_csr_der_ecdsa256(priv, &none, "FOO=unknown attribute");
    quor_hal_crypto_key_free(public_key);
    quor_hal_crypto_key_free(csr);
    quor_hal_crypto_key_free(priv);
  });
  const std::string path = ::testing::TempDir() + "quor_hal_crypto_csr.der";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(der.data(), 1, der.size(), file);
  std::fclose(file);
  // openssl checks the request's own signature (-verify) and prints its subject and public key;
  // stderr is merged into the output.
  const std::string command = "openssl req -inform DER -in " + path + " -noout -verify -subject -pubkey 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  // pclose returns openssl's exit status, which must be 0.
  const int status = pclose(pipe);
  std::remove(path.c_str());
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
  EXPECT_NE(output.find("CN = talovar-917-0001"), std::string::npos) << output;
  EXPECT_NE(output.find("O = Talovar"), std::string::npos) << output;
  EXPECT_EQ(pub.size(), 65u);
  EXPECT_EQ(bad_subject, QuorHalCryptoStatusDriverError);
  const std::string log = talovar_test::Log();
  // Log lines from each step of CSR and public-key generation, plus the subject-name failure.
  for (const char* line : {"PSA crypto library initialization Success", "Import Key success",
                           "Subject name set for CSR: CN=talovar-917-0001,O=Talovar,C=DE", "Key context setup for CSR",
                           "CSR DER generated successfully", "Destroy Key Success",
                           "Export Public Key from Private Key Success", "Failed to set subject name for CSR: "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

}  // namespace
