// A pairing in progress: LE Secure Connections, Just Works, as either side computes it.
#pragma once

#include <array>
#include <cstdint>

#include "ble_crypto.h"
#include "ble_radio.h"

namespace sim::nwp::ble {

// SMP codes.
enum : uint8_t {
  kSmpPairingRequest = 0x01,
  kSmpPairingResponse = 0x02,
  kSmpPairingConfirm = 0x03,
  kSmpPairingRandom = 0x04,
  kSmpPairingFailed = 0x05,
  kSmpIdentityInformation = 0x08,
  kSmpIdentityAddressInformation = 0x09,
  kSmpPublicKey = 0x0C,
  kSmpDhKeyCheck = 0x0D,
};
// Failure reasons.
enum : uint8_t {
  kSmpConfirmValueFailed = 0x04,
  kSmpPairingNotSupported = 0x05,
  kSmpUnspecified = 0x08,
  kSmpInvalidParameters = 0x0A,
  kSmpDhKeyCheckFailed = 0x0B,
};

struct Radio::Smp {
  std::array<uint8_t, 7> request{};   // the Pairing Request PDU
  std::array<uint8_t, 7> response{};  // the Pairing Response PDU
  KeyPair own;
  Bytes32 peer_x{}, peer_y{};
  Bytes32 dh_key{};
  Key own_nonce{}, peer_nonce{};
  Key peer_confirm{};
  F5 keys{};
  Address7 initiator{}, responder{};  // type then address, most significant first
  bool have_public_key = false;
  bool keys_derived = false;
  bool waiting_for_response = false;  // the firmware's answer to the pairing request
  Key peer_irk{};
  uint8_t peer_identity_type = 0;
  Address peer_identity{};
  bool got_irk = false;
};

// "type, address" as f5 and f6 take it, from an address as on the air.
inline Address7 address7(bool random, const Address& air) {
  Address7 out{};
  out[0] = random ? 1 : 0;
  for (int i = 0; i < 6; ++i) out[1 + i] = air[5 - i];
  return out;
}

// IOcap for f6: AuthReq, OOB flag, IO capability.
inline std::array<uint8_t, 3> io_cap(const std::array<uint8_t, 7>& pairing_pdu) {
  return {pairing_pdu[3], pairing_pdu[2], pairing_pdu[1]};
}

template <size_t N>
std::array<uint8_t, N> array_at(const std::vector<uint8_t>& data, size_t offset) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N && offset + i < data.size(); ++i) out[i] = data[offset + i];
  return out;
}

}  // namespace sim::nwp::ble
