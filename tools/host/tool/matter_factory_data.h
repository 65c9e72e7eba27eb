// The Matter factory data a device's key storage holds (types 14 setup, 15 device information),
// made on the host with mbedTLS: the commissioning secrets from a passcode (the SPAKE2+
// verifier, so the passcode itself is only kept for the codes the device prints) and the
// device's identity. The scripted commissioner and `provision --matter` share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/result.h"

namespace talovar::host_tool {

struct MatterSetupParameters {
  std::uint32_t passcode = 20202021;
  std::uint16_t discriminator = 3840;
  std::uint32_t iterations = 1000;
  std::vector<std::uint8_t> salt;  // 16..32 bytes
  std::uint16_t vendor_id = 0xFFF1;
  std::uint16_t product_id = 0x8001;
  std::string vendor_name = "Talovar";
  std::string product_name = "Talovar 917 light";
  std::string serial_number = "TEST-0001";
  std::string manufacturing_date = "2026-01-01";  // YYYY-MM-DD
};

// One record of the key storage: type, id and bytes as the device's providers read them.
struct MatterRecord {
  unsigned type;
  unsigned id;
  std::vector<std::uint8_t> data;
  const char* what;
};

// w0 (32 bytes) then L (the uncompressed point w1 x G, 65 bytes): 97 bytes. Fails for a passcode
// or parameters the Matter rules refuse (iterations 1000..100000, salt 16..32 bytes).
host::Result<std::vector<std::uint8_t>> matter_spake2p_verifier(std::uint32_t passcode, const std::vector<std::uint8_t>& salt,
                                                                std::uint32_t iterations);

// The setup and device-information records for `parameters`.
host::Result<std::vector<MatterRecord>> matter_factory_records(const MatterSetupParameters& parameters);

}  // namespace talovar::host_tool
