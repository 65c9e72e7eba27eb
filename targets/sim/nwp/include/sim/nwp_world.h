// The network processor's radio world: its own identity and the access points around it, as a
// world file (JSON) describes them. README.md, "The radio world", documents the file.
#pragma once

#include <array>
#include <cstddef>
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

// The security settings burnt into the chip's master boot record, as the device information
// report reads them (README.md, "The radio world", key "chip").
struct Mbr {
  bool ta_secure_boot_enable = false;
  bool ta_anti_roll_back = false;
  bool ta_digital_signature_validation = false;
  bool m4_anti_roll_back = false;
  bool m4_digital_signature_validation = false;
  uint8_t ta_encrypt_firmware = 0;  // 2 bits: 0 none, 1 ctr, 2 xts
  bool m4_secure_boot_enable = false;
  bool m4_encrypt_firmware = false;
  bool disable_ta_jtag = false;
  bool disable_m4_jtag = false;
  bool disable_m4_access_frm_tass_sec = false;
  uint8_t m4_fw_encryption_mode = 0;  // 2 bits: 0 none, 1 ctr, 2 xts
  uint8_t mbr_variant = 1;
};

// Where the master boot record lies in the chip's flash, and its size.
inline constexpr uint32_t kMbrAddress = 0x081F0000;
inline constexpr size_t kMbrSize = 496;
// The record's bytes: the fields at their places, every other byte 0.
std::array<uint8_t, kMbrSize> mbr_image(const Mbr& mbr);

// The simulated phone (a Bluetooth LE central) near the device: README.md, "The simulated phone".
struct Phone {
  Mac address{0x5c, 0x17, 0x00, 0x00, 0x00, 0x01};  // its public identity address
  int mtu = 247;                         // ATT MTU it asks for, 23..517
  int connection_interval_units = 24;    // units of 1.25 ms, 6..3200
  bool le_2m = true;                     // supports the 2M PHY
  bool data_length_extension = true;     // supports PDUs of up to 251 bytes
  bool ask_data_length = true;           // asks for 251-byte PDUs itself after connecting
  int phy_busy = 1;                      // PHY requests the link refuses as busy first (0x4E0C)
  int data_length_busy = 0;              // the same for data length requests
};

struct World {
  Mbr mbr;
  Phone phone;
  Mac wifi_mac{0x02, 0x17, 0x00, 0x00, 0x00, 0x01};
  Mac ble_address{0x02, 0x17, 0x00, 0x00, 0x00, 0x02};
  FirmwareVersion firmware_version;
  // Whether the crypto engine can wrap keys (README.md, "The radio world", nwp.key_wrapping).
  bool key_wrapping = true;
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
