// The network processor's crypto engine (AES, SHA, HMAC, ECDSA, key wrapping, TRNG), computed
// with the system's mbedTLS. Commands and layouts are nwp_io.h's SIM_NWP_CMD_AES ... _TRNG_RANDOM.
//
// Wrapped keys are encrypted with a device-unique key derived from the network processor's
// identity (its Wi-Fi MAC and BLE address): a key wrapped by one network processor is garbage to
// another. Randomness (TRNG bytes, ECDSA nonces, the TRNG's "not ready" answers) comes from the
// machine's seeded generator.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/nwp_world.h"

namespace sim::nwp {

struct CryptoAnswer {
  uint32_t status = 0;
  std::vector<uint8_t> data;
  uint64_t duration_ns = 0;  // how long the engine works on it (before the command overhead)
};

class CryptoEngine {
 public:
  explicit CryptoEngine(const World& world);

  static bool handles(uint16_t command);
  CryptoAnswer run(uint16_t command, const std::vector<uint8_t>& data);

  // Engine statuses beyond the driver's generic ones.
  static constexpr uint32_t kWrapNotSupported = 0x1CCA1;
  static constexpr uint32_t kTrngNotReady = 0xB62;
  static constexpr uint32_t kInvalidKey = 0x1CC9C;  // a key the engine cannot use (out of range)

 private:
  CryptoAnswer aes(const std::vector<uint8_t>& data);
  CryptoAnswer sha(const std::vector<uint8_t>& data);
  CryptoAnswer hmac(const std::vector<uint8_t>& data);
  CryptoAnswer ecdsa(const std::vector<uint8_t>& data);
  CryptoAnswer wrap(const std::vector<uint8_t>& data);
  CryptoAnswer trng_random(const std::vector<uint8_t>& data);

  bool wrapping_;
  uint8_t device_key_[32];
  bool trng_keyed_ = false;
};

}  // namespace sim::nwp
