/*
 * Builds the simulated radio's Bluetooth LE security on mbedTLS: single-block AES-128 and
 * AES-CMAC, with f4, f5, f6 and the address hash ah built on them; P-256 key generation and
 * Diffie-Hellman; resolvable private addresses; and the link layer's CRC-24. Key generation takes
 * its randomness from seeded_random, an AES counter stream keyed by the folded seed, so a seed
 * gives a repeatable key pair. Each function sets up and frees its own mbedTLS objects, so calls
 * share no state.
 */
#include "ble_crypto.h"

#include <mbedtls/aes.h>
#include <mbedtls/bignum.h>
#include <mbedtls/cipher.h>
#include <mbedtls/cmac.h>
#include <mbedtls/ecp.h>

#include <cstring>

// mbedTLS 3 hides the point coordinates behind this macro; 2.28 has them in the open.
#ifndef MBEDTLS_PRIVATE
#define MBEDTLS_PRIVATE(member) member
#endif

namespace sim::nwp::ble {

namespace {

void append(std::vector<uint8_t>& out, const uint8_t* data, size_t n) { out.insert(out.end(), data, data + n); }
template <size_t N>
void append(std::vector<uint8_t>& out, const std::array<uint8_t, N>& value) {
  append(out, value.data(), N);
}

// Deterministic randomness for the key generator: the seed, stretched with AES in counter mode.
int seeded_random(void* context, unsigned char* out, size_t length) {
  // The context holds an AES key and a counter. Each 16-byte block encrypts the counter's bytes,
  // placed in the first 8 bytes of a zero block, then bumps the counter: 40 bytes take blocks of
  // 16, 16 and 8 and advance the counter by 3.
  auto* state = static_cast<std::pair<Key, uint64_t>*>(context);
  while (length > 0) {
    Key counter{};
    std::memcpy(counter.data(), &state->second, sizeof state->second);
    ++state->second;
    const Key block = aes128(state->first, counter);
    const size_t n = length < block.size() ? length : block.size();
    std::memcpy(out, block.data(), n);
    out += n;
    length -= n;
  }
  // Zero tells mbedTLS the bytes were produced.
  return 0;
}

// Loads the P-256 curve on construction and frees it when the scope ends; each call loads its own.
struct Group {
  mbedtls_ecp_group group;
  Group() {
    mbedtls_ecp_group_init(&group);
    mbedtls_ecp_group_load(&group, MBEDTLS_ECP_DP_SECP256R1);
  }
  ~Group() { mbedtls_ecp_group_free(&group); }
};

}  // namespace

// Encrypts exactly one 16-byte block in ECB mode.
Key aes128(const Key& key, const Key& plaintext) {
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, key.data(), 128);
  Key out{};
  mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, plaintext.data(), out.data());
  mbedtls_aes_free(&aes);
  return out;
}

Key aes_cmac(const Key& key, const std::vector<uint8_t>& message) {
  Key out{};
  // mbedTLS refuses a null input even when it is empty.
  static const uint8_t kNothing = 0;
  mbedtls_cipher_cmac(mbedtls_cipher_info_from_type(MBEDTLS_CIPHER_AES_128_ECB), key.data(), 128,
                      message.empty() ? &kNothing : message.data(), message.size(), out.data());
  return out;
}

// CMAC under x of u, v and z: 32 + 32 + 1 = 65 bytes.
Key f4(const Bytes32& u, const Bytes32& v, const Key& x, uint8_t z) {
  std::vector<uint8_t> m;
  append(m, u);
  append(m, v);
  m.push_back(z);
  return aes_cmac(x, m);
}

F5 f5(const Bytes32& w, const Key& n1, const Key& n2, const Address7& a1, const Address7& a2) {
  static constexpr Key kSalt = {0x6C, 0x88, 0x83, 0x91, 0xAA, 0xF5, 0xA5, 0x38,
                                0x60, 0x37, 0x0B, 0xDB, 0x5A, 0x60, 0x83, 0xBE};
  // The intermediate key t is the CMAC of w under the fixed salt.
  const Key t = aes_cmac(kSalt, std::vector<uint8_t>(w.begin(), w.end()));
  // The two outputs differ only in the counter byte, 0 or 1; each message is 1 + 4 + 16 + 16 + 7 +
  // 7 + 2 = 53 bytes.
  auto derive = [&](uint8_t counter) {
    std::vector<uint8_t> m{counter, 0x62, 0x74, 0x6c, 0x65};
    append(m, n1);
    append(m, n2);
    append(m, a1);
    append(m, a2);
    m.push_back(0x01);
    m.push_back(0x00);
    return aes_cmac(t, m);
  };
  return F5{derive(0), derive(1)};
}

Key f6(const Key& w, const Key& n1, const Key& n2, const Key& r, const std::array<uint8_t, 3>& io_cap,
       const Address7& a1, const Address7& a2) {
  // Concatenates 16 + 16 + 16 + 3 + 7 + 7 = 65 bytes and takes their CMAC under w.
  std::vector<uint8_t> m;
  append(m, n1);
  append(m, n2);
  append(m, r);
  append(m, io_cap);
  append(m, a1);
  append(m, a2);
  return aes_cmac(w, m);
}

uint32_t ah(const Key& irk, uint32_t prand) {
  Key r{};
  // The 24-bit prand fills the last three bytes of a zero block, most significant byte at index
  // 13; the hash is the same three bytes of the cipher output.
  r[13] = static_cast<uint8_t>(prand >> 16);
  r[14] = static_cast<uint8_t>(prand >> 8);
  r[15] = static_cast<uint8_t>(prand);
  const Key e = aes128(irk, r);
  return (uint32_t{e[13]} << 16) | (uint32_t{e[14]} << 8) | e[15];
}

std::array<uint8_t, 6> make_rpa(const Key& irk, uint32_t random22) {
  // The two most significant bits of prand say "resolvable": 0b01.
  const uint32_t prand = (random22 & 0x3FFFFF) | 0x400000;
  const uint32_t hash = ah(irk, prand);
  // Little-endian: the hash fills bytes 0 to 2 and prand bytes 3 to 5, so byte 5 carries prand's
  // top two bits.
  return {static_cast<uint8_t>(hash), static_cast<uint8_t>(hash >> 8), static_cast<uint8_t>(hash >> 16),
          static_cast<uint8_t>(prand), static_cast<uint8_t>(prand >> 8), static_cast<uint8_t>(prand >> 16)};
}

bool resolves(const Key& irk, const std::array<uint8_t, 6>& address) {
  // Only addresses whose top two bits are 01 can resolve; any other address is rejected before
  // hashing.
  if ((address[5] & 0xC0) != 0x40) return false;
  const uint32_t prand = address[3] | (uint32_t{address[4]} << 8) | (uint32_t{address[5]} << 16);
  const uint32_t hash = address[0] | (uint32_t{address[1]} << 8) | (uint32_t{address[2]} << 16);
  return ah(irk, prand) == hash;
}

KeyPair p256_key_pair(const std::vector<uint8_t>& seed) {
  Group g;
  std::pair<Key, uint64_t> state{};
  // Seed byte i is XORed into key byte i % 16: a 20-byte seed folds bytes 16 to 19 onto key bytes
  // 0 to 3; the counter starts at 0.
  for (size_t i = 0; i < seed.size(); ++i) state.first[i % 16] ^= seed[i];
  mbedtls_mpi d;
  mbedtls_ecp_point q;
  mbedtls_mpi_init(&d);
  mbedtls_ecp_point_init(&q);
  mbedtls_ecp_gen_keypair(&g.group, &d, &q, seeded_random, &state);
  KeyPair out{};
  // Each value is written as 32 big-endian bytes.
  mbedtls_mpi_write_binary(&d, out.secret.data(), 32);
  mbedtls_mpi_write_binary(&q.MBEDTLS_PRIVATE(X), out.x.data(), 32);
  mbedtls_mpi_write_binary(&q.MBEDTLS_PRIVATE(Y), out.y.data(), 32);
  mbedtls_mpi_free(&d);
  mbedtls_ecp_point_free(&q);
  return out;
}

bool p256_dh(const Bytes32& secret, const Bytes32& peer_x, const Bytes32& peer_y, Bytes32& out) {
  Group g;
  mbedtls_mpi d;
  mbedtls_ecp_point peer, shared;
  mbedtls_mpi_init(&d);
  mbedtls_ecp_point_init(&peer);
  mbedtls_ecp_point_init(&shared);
  mbedtls_mpi_read_binary(&d, secret.data(), 32);
  mbedtls_mpi_read_binary(&peer.MBEDTLS_PRIVATE(X), peer_x.data(), 32);
  mbedtls_mpi_read_binary(&peer.MBEDTLS_PRIVATE(Y), peer_y.data(), 32);
  // Z = 1 makes the peer's X and Y an affine point in mbedTLS's projective form.
  mbedtls_mpi_lset(&peer.MBEDTLS_PRIVATE(Z), 1);
  std::pair<Key, uint64_t> state{};
  // A point that fails mbedTLS's public-key check is rejected before any multiplication, and then
  // false is returned and out stays unwritten.
  bool ok = mbedtls_ecp_check_pubkey(&g.group, &peer) == 0 &&
            mbedtls_ecp_mul(&g.group, &shared, &d, &peer, seeded_random, &state) == 0;
  // Only the shared point's x coordinate is written.
  if (ok) ok = mbedtls_mpi_write_binary(&shared.MBEDTLS_PRIVATE(X), out.data(), 32) == 0;
  mbedtls_mpi_free(&d);
  mbedtls_ecp_point_free(&peer);
  mbedtls_ecp_point_free(&shared);
  return ok;
}

std::array<uint8_t, 3> crc24(uint32_t crc_init, const uint8_t* pdu, size_t length) {
  // The register runs reflected: position 0 of the Bluetooth Core's shift register is bit 23
  // here, so the bits come out least significant first, as the air sends bytes.
  uint32_t state = 0;
  for (int i = 0; i < 24; ++i) {
    // Reverses the 24 bits: bit i of crc_init goes to bit 23 - i, so crc_init 0x000001 gives state
    // 0x800000.
    if (crc_init & (1u << i)) state |= 1u << (23 - i);
  }
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = pdu[i];
    for (int bit = 0; bit < 8; ++bit) {
      // Each byte is fed least significant bit first.
      const bool feedback = ((state ^ byte) & 1) != 0;
      byte >>= 1;
      state >>= 1;
      if (feedback) state ^= 0xDA6000;  // the polynomial 0x00065B, reflected, with the x^24 term
    }
  }
  // The result is emitted low byte first.
  return {static_cast<uint8_t>(state), static_cast<uint8_t>(state >> 8), static_cast<uint8_t>(state >> 16)};
}

}  // namespace sim::nwp::ble
