// The crypto engine's wrapped keys belong to one network processor.
#include "crypto_engine.h"

#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <cstring>

#include "sim/nwp_io.h"

namespace {

using sim::nwp::CryptoEngine;
using Bytes = std::vector<uint8_t>;

// Builds a command's data as the header's raw bytes followed by the tail (key bytes, then the
// message, if any).
Bytes command(const void* header, size_t size, const Bytes& tail) {
  Bytes out(static_cast<const uint8_t*>(header), static_cast<const uint8_t*>(header) + size);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Key header with CBC wrap IV mode (1) and a fixed IV; kind 0 is plain and 1 is wrapped, key_size
// counts the plain key's bytes and length the key bytes after the header.
SimNwpCryptoKey key_header(uint8_t kind, uint16_t key_size, uint16_t length) {
  SimNwpCryptoKey key{};
  key.kind = kind;
  key.wrap_iv_mode = 1;
  key.key_size = key_size;
  key.length = length;
  std::memcpy(key.wrap_iv, "0123456789abcdef", 16);
  return key;
}

// Wraps a plain key sent as a plain-kind key and expects status 0; for a 16-byte key the test
// expects 32 bytes back.
Bytes wrap(CryptoEngine& engine, const Bytes& plain) {
  SimNwpWrap header{};
  header.key = key_header(0, uint16_t(plain.size()), uint16_t(plain.size()));
  const auto answer = engine.run(SIM_NWP_CMD_WRAP, command(&header, sizeof header, plain));
  EXPECT_EQ(answer.status, 0u);
  return answer.data;
}

// ECB (mode 2) encryption (direction 1) of one 16-byte block: key_size stays 16 while length is
// the wrapped size, and the tail is the wrapped key, then the block.
Bytes ecb_with_wrapped_key(CryptoEngine& engine, const Bytes& wrapped, const Bytes& block) {
  SimNwpAes header{};
  header.mode = 2;
  header.direction = 1;
  header.length = 16;
  header.key = key_header(1, 16, uint16_t(wrapped.size()));
  Bytes tail = wrapped;
  tail.insert(tail.end(), block.begin(), block.end());
  const auto answer = engine.run(SIM_NWP_CMD_AES, command(&header, sizeof header, tail));
  EXPECT_EQ(answer.status, 0u);
  EXPECT_GT(answer.duration_ns, 0u);
  return answer.data;
}

TEST(NwpCryptoEngineTest, AWrappedKeyWorksOnlyOnTheNetworkProcessorThatWrappedIt) {
  sim::nwp::World world = sim::nwp::default_world();
  CryptoEngine mine(world);
  CryptoEngine same_identity(world);
  // One flipped bit of the Wi-Fi MAC changes the identity, so the derived device key differs.
  world.wifi_mac[5] ^= 1;
  CryptoEngine other(world);

  const Bytes key(16, 0x2b), block(16, 0x6b);
  const Bytes wrapped = wrap(mine, key);
  ASSERT_EQ(wrapped.size(), 32u);
  EXPECT_EQ(Bytes(wrapped.begin(), wrapped.begin() + 16) == key, false);

  // Reference block computed by mbedTLS directly with the plain key.
  Bytes expected(16);
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, key.data(), 128);
  mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, block.data(), expected.data());
  mbedtls_aes_free(&aes);

  EXPECT_EQ(ecb_with_wrapped_key(mine, wrapped, block), expected);
  EXPECT_EQ(ecb_with_wrapped_key(same_identity, wrapped, block), expected);
  // Status is still 0 here; the wrapped key only unwraps to different bytes.
  EXPECT_NE(ecb_with_wrapped_key(other, wrapped, block), expected);
}

TEST(NwpCryptoEngineTest, WithoutWrappingTheEngineSaysSoAndRefusesWrappedKeys) {
  sim::nwp::World world = sim::nwp::default_world();
  CryptoEngine with(world);
  const Bytes wrapped = wrap(with, Bytes(16, 1));
  // The wrapped key comes from an engine with the same identity, so only wrapping support differs.
  world.key_wrapping = false;
  CryptoEngine without(world);
  SimNwpWrap header{};
  header.key = key_header(0, 16, 16);
  EXPECT_EQ(without.run(SIM_NWP_CMD_WRAP, command(&header, sizeof header, Bytes(16, 1))).status,
            CryptoEngine::kWrapNotSupported);
  SimNwpAes aes{};
  aes.mode = 2;
  aes.direction = 1;
  aes.length = 16;
  aes.key = key_header(1, 16, 32);
  Bytes tail = wrapped;
  // Appends 16 zero bytes after the 32 wrapped key bytes as the message block.
  tail.resize(48);
  EXPECT_NE(without.run(SIM_NWP_CMD_AES, command(&aes, sizeof aes, tail)).status, 0u);
}

}  // namespace
