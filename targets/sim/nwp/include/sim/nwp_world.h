// The network processor's radio world: its own identity and the access points around it, as a
// world file (JSON) describes them. README.md, "The radio world", documents the file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::nwp {

using Mac = std::array<uint8_t, 6>;

enum class Security { Open, Wpa, Wpa2, Wep, WpaWpa2, Wpa3, Wpa3Transition, Enterprise };

struct AccessPoint {
  std::string ssid;  // 1..32 bytes
  Mac bssid{};
  int channel = 1;  // 1..14
  Security security = Security::Wpa2;
  std::string passphrase;  // 8..63 characters for WPA kinds; empty when open
  int rssi = -50;          // dBm, -127..0
  bool present = true;
};

struct FirmwareVersion {
  uint8_t chip_id = 0x91;
  uint8_t rom_id = 0x17;
  uint8_t major = 2;
  uint8_t minor = 12;
  uint8_t security_version = 1;
  uint8_t patch = 3;
  uint8_t customer_id = 0;
  uint16_t build = 1;
};

struct World {
  Mac wifi_mac{0x02, 0x17, 0x00, 0x00, 0x00, 0x01};
  Mac ble_address{0x02, 0x17, 0x00, 0x00, 0x00, 0x02};
  FirmwareVersion firmware_version;
  std::vector<AccessPoint> access_points;
};

// The built-in world: three access points near the device.
World default_world();

// Parses a world file's text. On failure returns nothing and says why in `error` (naming the
// key and, for an access point, its index).
std::optional<World> parse_world(const std::string& text, std::string& error);

// "02:17:00:00:00:01" <-> bytes.
std::optional<Mac> parse_mac(const std::string& text);
std::string mac_text(const Mac& mac);
// "open", "wpa", "wpa2", "wep", "wpa-wpa2", "wpa3", "wpa3-transition", "enterprise".
std::optional<Security> parse_security(const std::string& text);
const char* security_text(Security security);

}  // namespace sim::nwp
