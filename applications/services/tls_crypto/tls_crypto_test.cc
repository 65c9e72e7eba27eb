// The TLS crypto service through the whole firmware: requests from the host peer on channel
// TlsCrypto, keys and certificates in the key storage, signatures checked with the system's
// mbedTLS.
#include "tls_crypto/tls_crypto.h"

#include <gtest/gtest.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/md.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "quor/core/quor_record.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_crypto_storage.h"
#include "sim/host_peer.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;
using Bytes = std::vector<uint8_t>;

sim::HostPeer& host() {
  static sim::HostPeer peer;
  return peer;
}

std::vector<Bytes> responses;

// Boots the device, lets `store` put keys into the key storage on a firmware thread, and opens
// the channel on the host's side.
void boot(std::function<void()> store) {
  Boot<BootStage::Firmware>([store] {
    quor_record_open("wifi");
    store();
  });
  host().attach();
  host().open_channel(IntercomChannelIdTlsCrypto, [](std::span<const uint8_t> payload) {
    responses.emplace_back(payload.begin(), payload.end());
  });
  for (int i = 0; i < 600 && !talovar_test::BodyDone(); ++i) sim::Machine::instance().run_for(100 * sim::kMs);
  ASSERT_TRUE(talovar_test::BodyDone()) << talovar_test::Log();
}

void store(QuorHalCryptoKeyType type, uint32_t id, const Bytes& bytes, bool wrap = false) {
  QuorHalCryptoKey* key = nullptr;
  ASSERT_EQ(quor_hal_crypto_key_init_raw(&key, type, bytes.data(), bytes.size()), QuorHalCryptoStatusOk);
  if (wrap) {
    QuorHalCryptoKey* wrapped = nullptr;
    ASSERT_EQ(quor_hal_crypto_wrap_key(key, &wrapped), QuorHalCryptoStatusOk);
    quor_hal_crypto_key_free(key);
    key = wrapped;
  }
  ASSERT_EQ(quor_hal_crypto_storage_write_ex(key, QuorHalCryptoPartitionMain, id, nullptr), QuorHalCryptoStatusOk);
  quor_hal_crypto_key_free(key);
}

Bytes request(uint8_t type, uint16_t id, uint8_t key_id, const Bytes& message = {}, uint32_t length = UINT32_MAX) {
  TlsCryptoRequest r{};
  r.type = type;
  r.id = id;
  r.key_id = key_id;
  if (!message.empty()) std::memcpy(r.message.bytes, message.data(), std::min<size_t>(message.size(), sizeof r.message.bytes));
  r.message.length = length == UINT32_MAX ? static_cast<uint32_t>(message.size()) : length;
  Bytes out(sizeof r);
  std::memcpy(out.data(), &r, sizeof r);
  return out;
}

// Sends each request after the previous answer (as the host does) and returns the responses.
std::vector<TlsCryptoResponse> exchange(const std::vector<Bytes>& requests) {
  std::vector<TlsCryptoResponse> out;
  for (const Bytes& r : requests) {
    const size_t before = responses.size();
    host().send(IntercomChannelIdTlsCrypto, r);
    for (int i = 0; i < 100 && responses.size() == before; ++i) sim::Machine::instance().run_for(10 * sim::kMs);
    if (responses.size() == before) continue;
    EXPECT_EQ(responses.back().size(), size_t{TlsCryptoResponseSize});
    TlsCryptoResponse response{};
    std::memcpy(&response, responses.back().data(), std::min(sizeof response, responses.back().size()));
    out.push_back(response);
  }
  return out;
}

bool host_verify(const Bytes& pub, const Bytes& message, const uint8_t* signature, size_t length) {
  uint8_t hash[32];
  mbedtls_md(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), message.data(), message.size(), hash);
  mbedtls_ecdsa_context ctx;
  mbedtls_ecdsa_init(&ctx);
  mbedtls_ecp_group_load(&ctx.grp, MBEDTLS_ECP_DP_SECP256R1);
  const bool good = mbedtls_ecp_point_read_binary(&ctx.grp, &ctx.Q, pub.data(), pub.size()) == 0 &&
                    mbedtls_ecdsa_read_signature(&ctx, hash, sizeof hash, signature, length) == 0;
  mbedtls_ecdsa_free(&ctx);
  return good;
}

Bytes pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + 31 * i);
  return out;
}

TEST(TlsCryptoTest, CertificatesComeFromTheStoredRecordOfTheKeysId) {
  static const Bytes intermediate = pattern(420, 1), device = pattern(800, 2);
  boot([] {
    store(QuorHalCryptoKeyTypeCrtDerEcdsa256, 0x10, intermediate);
    store(QuorHalCryptoKeyTypeCrtDerEcdsa256, 0x11, device);
  });
  const auto got = exchange({request(0, 501, 1), request(0, 502, 0)});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].status, TlsCryptoStatusOk);
  EXPECT_EQ(got[0].id, 501);
  EXPECT_EQ(Bytes(got[0].certificate.bytes, got[0].certificate.bytes + got[0].certificate.length), device);
  EXPECT_EQ(got[1].status, TlsCryptoStatusOk);
  EXPECT_EQ(Bytes(got[1].certificate.bytes, got[1].certificate.bytes + got[1].certificate.length), intermediate);
  EXPECT_NE(talovar_test::Log().find("GetCertificate OK"), std::string::npos);
}

// The device's key stored plain (with the warning) and the intermediate's wrapped (without):
// both sign what the public key verifies.
TEST(TlsCryptoTest, SignaturesOfPlainAndWrappedKeysVerifyWithTheirPublicKeys) {
  static Bytes pub;
  boot([] {
    QuorHalCryptoKey* priv = nullptr;
    ASSERT_EQ(quor_hal_crypto_gen_random_key(&priv, QuorHalCryptoKeyTypeEcdsaPriv256), QuorHalCryptoStatusOk);
    QuorHalCryptoKey* public_key = nullptr;
    ASSERT_EQ(quor_hal_crypto_gen_asymmetric_pub_key(priv, &public_key), QuorHalCryptoStatusOk);
    pub.assign(public_key->data, public_key->data + public_key->length);
    const Bytes plain(priv->data, priv->data + priv->length);
    store(QuorHalCryptoKeyTypeEcdsaPriv256, 0x11, plain);
    store(QuorHalCryptoKeyTypeEcdsaPriv256, 0x10, plain, true);
    quor_hal_crypto_key_free(public_key);
    quor_hal_crypto_key_free(priv);
  });
  const Bytes message = pattern(800, 9), empty;
  const auto got = exchange({request(1, 7, 0, message), request(1, 8, 1, message), request(1, 9, 1, empty)});
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].status, TlsCryptoStatusOk) << i;
    EXPECT_EQ(got[i].id, 7 + i);
    EXPECT_LE(got[i].signature.length, 72u);
    EXPECT_TRUE(host_verify(pub, i == 2 ? empty : message, got[i].signature.bytes, got[i].signature.length)) << i;
  }
  const std::string log = talovar_test::Log();
  const size_t warning = log.find("Using unwrapped private key");
  EXPECT_NE(warning, std::string::npos);
  EXPECT_NE(log.find("SignMessage OK"), std::string::npos);
}

// Whatever is wrong, the answer carries the request's id and status 2, and the service goes on.
TEST(TlsCryptoTest, MissingKeysAndRequestsItCannotServeAreAnsweredErrorInternalWithTheirId) {
  boot([] { store(QuorHalCryptoKeyTypeCrtDerEcdsa256, 0x10, pattern(900, 3)); });
  const auto got = exchange({
      request(1, 1001, 1, pattern(10, 1)),         // no key stored
      request(0, 1002, 1),                          // no certificate stored
      request(0, 1003, 0),                          // a certificate too long for the response
      request(2, 1004, 0),                          // no such request type
      request(1, 1005, 1, pattern(10, 1), 801),     // message longer than the field
      request(1, 1006, 2, pattern(10, 1)),          // no such key
  });
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, 1001 + i);
    EXPECT_EQ(got[i].status, TlsCryptoStatusErrorInternal) << i;
  }
  EXPECT_EQ(got[3].type, 2);
  const std::string log = talovar_test::Log();
  EXPECT_NE(log.find("SignMessage (1001) failed with error: 2"), std::string::npos) << log;
  EXPECT_NE(log.find("GetCertificate (1002) failed with error: 2"), std::string::npos);
  EXPECT_NE(log.find("Refused a request from the host: unknown request type"), std::string::npos);
}

// A message of the wrong size cannot be answered reliably: it is dropped and logged (at most
// once a second), and the next request is served.
TEST(TlsCryptoTest, MessagesOfTheWrongSizeAreDroppedWithoutStoppingTheService) {
  boot([] { store(QuorHalCryptoKeyTypeCrtDerEcdsa256, 0x11, pattern(100, 4)); });
  Bytes short_one = request(0, 1, 1);
  short_one.pop_back();
  Bytes long_one = request(0, 2, 1);
  long_one.push_back(0);
  for (int i = 0; i < 5; ++i) {
    host().send(IntercomChannelIdTlsCrypto, short_one);
    host().send(IntercomChannelIdTlsCrypto, long_one);
    host().send(IntercomChannelIdTlsCrypto, Bytes(1, 0));
  }
  sim::Machine::instance().run_for(200 * sim::kMs);
  EXPECT_TRUE(responses.empty());
  const auto got = exchange({request(0, 3, 1)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, TlsCryptoStatusOk);
  EXPECT_EQ(got[0].id, 3);
  const std::string log = talovar_test::Log();
  const size_t first = log.find("size is not 812 bytes");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("size is not 812 bytes", first + 1), std::string::npos) << "not rate-limited";
}

}  // namespace
