// The Bluetooth LE security functions the simulated radio and phone compute for real: AES-128,
// AES-CMAC, the LE Secure Connections functions f4, f5 and f6, the address hash ah, P-256 key
// pairs and Diffie-Hellman, and the link layer's CRC-24. Host code, on the system's mbedTLS.
//
// Values are byte arrays in the order the Bluetooth formulas write them (most significant byte
// first); on the air they travel least significant byte first (reverse with le()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::nwp::ble {

using Key = std::array<uint8_t, 16>;
using Bytes32 = std::array<uint8_t, 32>;
using Address7 = std::array<uint8_t, 7>;  // address type, then the address (most significant first)

// e(key, plaintext)
Key aes128(const Key& key, const Key& plaintext);
Key aes_cmac(const Key& key, const std::vector<uint8_t>& message);

Key f4(const Bytes32& u, const Bytes32& v, const Key& x, uint8_t z);
// MacKey and LTK.
struct F5 {
  Key mac_key;
  Key ltk;
};
F5 f5(const Bytes32& w, const Key& n1, const Key& n2, const Address7& a1, const Address7& a2);
Key f6(const Key& w, const Key& n1, const Key& n2, const Key& r, const std::array<uint8_t, 3>& io_cap,
       const Address7& a1, const Address7& a2);
// The 24-bit hash of a resolvable private address.
uint32_t ah(const Key& irk, uint32_t prand);

// A resolvable private address (6 bytes as on the air) from the IRK and 22 random bits.
std::array<uint8_t, 6> make_rpa(const Key& irk, uint32_t random22);
// Whether `address` (as on the air) is a resolvable private address this IRK made.
bool resolves(const Key& irk, const std::array<uint8_t, 6>& address);

// A P-256 key pair: the public key as X and Y (most significant first).
struct KeyPair {
  Bytes32 secret;
  Bytes32 x;
  Bytes32 y;
};
// From 32 bytes of randomness (used as a seed).
KeyPair p256_key_pair(const std::vector<uint8_t>& seed);
// The X coordinate of secret * peer; false when the peer's point is not on the curve.
bool p256_dh(const Bytes32& secret, const Bytes32& peer_x, const Bytes32& peer_y, Bytes32& out);

// Link-layer CRC-24 of `pdu` (header and payload) with the connection's CRC initial value;
// returns the three bytes in the order they go on the air.
std::array<uint8_t, 3> crc24(uint32_t crc_init, const uint8_t* pdu, size_t length);

template <size_t N>
std::array<uint8_t, N> le(const std::array<uint8_t, N>& value) {
  std::array<uint8_t, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = value[N - 1 - i];
  return out;
}

}  // namespace sim::nwp::ble
