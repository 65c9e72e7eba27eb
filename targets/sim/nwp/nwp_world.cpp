/*
 * Reads and checks the network processor's radio world from JSON, and provides the built-in
 * default world and text forms for MAC addresses and security modes. parse_world checks the
 * top-level keys, then hands each section (chip, nwp, phone, access_points) to a helper that fills
 * one part of a World in place. The small readers (integer_in, text, boolean, mac) treat a missing
 * key as success and leave the target as it is, so defaults come from the World and its structs; a
 * bad value stops parsing with a message naming the key, and callers put the path in front, as in
 * "chip.mbr: ".
 */
#include <cmath>
#include <cstdio>
#include <set>

#include "sim/nwp_world.h"
#include "world_json.h"

namespace sim::nwp {

namespace {

using nlohmann::json;

// The position of each name is its Security value: parse_security casts the index to Security and
// security_text indexes by the enum, so this order must follow the enum. The list of choices in
// access_point_from_json's error repeats these names.
constexpr const char* kSecurityNames[] = {"open", "wpa", "wpa2", "wep", "wpa-wpa2", "wpa3", "wpa3-transition",
                                          "enterprise"};

// The range test runs on the int64 value, so a number too large for int is refused and does not
// wrap. A number written with a fraction is not an integer and is refused. Example: "major": 300
// with 0..255 gives "major: a whole number 0..255".
bool integer_in(const json& object, const char* key, int low, int high, int& out, std::string& error) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_number_integer() || it->get<int64_t>() < low || it->get<int64_t>() > high) {
    error = std::string(key) + ": a whole number " + std::to_string(low) + ".." + std::to_string(high);
    return false;
  }
  out = static_cast<int>(it->get<int64_t>());
  return true;
}

bool text(const json& object, const char* key, std::string& out, std::string& error) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string()) {
    error = std::string(key) + ": a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// Going through text means a non-string value reports "key: a string". The address is only parsed
// when the key is present, and a bad one leaves `out` as it was.
bool mac(const json& object, const char* key, Mac& out, std::string& error) {
  std::string value;
  if (!text(object, key, value, error)) return false;
  if (object.contains(key)) {
    const auto parsed = parse_mac(value);
    if (!parsed) {
      error = std::string(key) + ": a MAC address like 02:17:00:00:00:01";
      return false;
    }
    out = *parsed;
  }
  return true;
}

// Each field starts from `out`'s current value, so keys that are left out keep their defaults, and
// keys this table does not name are ignored. The name order in `keys` must match the value order
// in `v` and in the FirmwareVersion built below.
bool firmware_version(const json& object, FirmwareVersion& out, std::string& error) {
  if (!object.is_object()) {
    error = "nwp.firmware_version: an object";
    return false;
  }
  int v[8] = {out.chip_id, out.rom_id, out.major, out.minor, out.security_version, out.patch, out.customer_id, out.build};
  const char* keys[8] = {"chip_id", "rom_id", "major", "minor", "security_version", "patch", "customer_id", "build"};
  for (int i = 0; i < 8; ++i) {
    // Only build (index 7) is 16 bits wide, so its limit is 65535. The other seven fields take
    // 0..255. The prefix gives messages such as "nwp.firmware_version.major: a whole number
    // 0..255".
    if (!integer_in(object, keys[i], 0, i == 7 ? 65535 : 255, v[i], error)) {
      error = "nwp.firmware_version." + error;
      return false;
    }
  }
  // The ranges were checked above, so these narrowing casts keep every value as it is.
  out = FirmwareVersion{static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                        static_cast<uint8_t>(v[3]), static_cast<uint8_t>(v[4]), static_cast<uint8_t>(v[5]),
                        static_cast<uint8_t>(v[6]), static_cast<uint16_t>(v[7])};
  return true;
}

// Only JSON true and false are accepted. A 1 or "yes" is refused with "key: true or false".
bool boolean(const json& object, const char* key, bool& out, std::string& error) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_boolean()) {
    error = std::string(key) + ": true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

// Reports the first key that is not allowed. nlohmann::json's default object keeps its keys
// sorted, so with several unknown keys, the alphabetically first one is named.
bool only_keys(const json& object, const std::set<std::string>& allowed, std::string& error) {
  for (const auto& [key, value] : object.items()) {
    if (!allowed.contains(key)) {
      error = "unknown key \"" + key + "\"";
      return false;
    }
  }
  return true;
}

// kFlags ties each JSON key to a bool member, so one loop both reads the flags into `out` and
// builds the set of allowed keys. Because the flags are read before only_keys runs, a bad flag
// value is reported ahead of an unknown key. On failure, `out` may already hold some of the new
// values.
bool mbr(const json& object, Mbr& out, std::string& error) {
  struct Flag {
    const char* key;
    bool Mbr::*field;
  };
  static constexpr Flag kFlags[] = {
      {"ta_secure_boot_enable", &Mbr::ta_secure_boot_enable},
      {"ta_anti_roll_back", &Mbr::ta_anti_roll_back},
      {"ta_digital_signature_validation", &Mbr::ta_digital_signature_validation},
      {"m4_anti_roll_back", &Mbr::m4_anti_roll_back},
      {"m4_digital_signature_validation", &Mbr::m4_digital_signature_validation},
      {"m4_secure_boot_enable", &Mbr::m4_secure_boot_enable},
      {"m4_encrypt_firmware", &Mbr::m4_encrypt_firmware},
      {"disable_ta_jtag", &Mbr::disable_ta_jtag},
      {"disable_m4_jtag", &Mbr::disable_m4_jtag},
      {"disable_m4_access_frm_tass_sec", &Mbr::disable_m4_access_frm_tass_sec},
  };
  if (!object.is_object()) {
    error = "an object";
    return false;
  }
  std::set<std::string> allowed = {"ta_encrypt_firmware", "m4_fw_encryption_mode", "mbr_variant"};
  for (const Flag& flag : kFlags) {
    allowed.insert(flag.key);
    if (!boolean(object, flag.key, out.*flag.field, error)) return false;
  }
  if (!only_keys(object, allowed, error)) return false;
  // integer_in writes an int, so the uint8_t fields go through int copies that start at their
  // current values.
  int ta_encrypt = out.ta_encrypt_firmware;
  int mode = out.m4_fw_encryption_mode;
  int variant = out.mbr_variant;
  if (!integer_in(object, "ta_encrypt_firmware", 0, 3, ta_encrypt, error) ||
      !integer_in(object, "m4_fw_encryption_mode", 0, 3, mode, error) ||
      !integer_in(object, "mbr_variant", 0, 255, variant, error)) {
    return false;
  }
  out.ta_encrypt_firmware = static_cast<uint8_t>(ta_encrypt);
  out.m4_fw_encryption_mode = static_cast<uint8_t>(mode);
  out.mbr_variant = static_cast<uint8_t>(variant);
  return true;
}

// The only key allowed in chip is "mbr". Errors are prefixed "chip: " for an unknown key and
// "chip.mbr: " for anything found inside mbr.
bool chip(const json& object, World& world, std::string& error) {
  if (!object.is_object()) {
    error = "chip: an object";
    return false;
  }
  if (!only_keys(object, {"mbr"}, error)) {
    error = "chip: " + error;
    return false;
  }
  if (const auto it = object.find("mbr"); it != object.end() && !mbr(*it, world.mbr, error)) {
    error = "chip.mbr: " + error;
    return false;
  }
  return true;
}

// Messages here start with the bare key name (or are "an object"), and parse_world adds the
// "phone" prefix. connection_interval_ms is checked on its own because it may be a fraction.
bool phone(const json& object, Phone& out, std::string& error) {
  if (!object.is_object()) {
    error = "an object";
    return false;
  }
  if (!only_keys(object, {"address", "mtu", "connection_interval_ms", "le_2m", "data_length_extension",
                          "ask_data_length", "phy_busy", "data_length_busy"},
                 error) ||
      !mac(object, "address", out.address, error) || !integer_in(object, "mtu", 23, 517, out.mtu, error) ||
      !boolean(object, "le_2m", out.le_2m, error) ||
      !boolean(object, "data_length_extension", out.data_length_extension, error) ||
      !boolean(object, "ask_data_length", out.ask_data_length, error) ||
      !integer_in(object, "phy_busy", 0, 1000, out.phy_busy, error) ||
      !integer_in(object, "data_length_busy", 0, 1000, out.data_length_busy, error)) {
    return false;
  }
  if (const auto it = object.find("connection_interval_ms"); it != object.end()) {
    // 7.5 ms to 4 s in steps of 1.25 ms.
    if (!it->is_number() || it->get<double>() < 7.5 || it->get<double>() > 4000 ||
        std::fmod(it->get<double>() * 4, 5) != 0) {
      error = "connection_interval_ms: 7.5..4000 in steps of 1.25";
      return false;
    }
    // The interval is stored in 1.25 ms units: 7.5 ms becomes 30 / 5 = 6 units, and 4000 ms
    // becomes 3200.
    out.connection_interval_units = static_cast<int>(it->get<double>() * 4 / 5);
  }
  return true;
}

// Access points built here are always marked present.
AccessPoint ap(const char* ssid, Mac bssid, int channel, Security security, const char* passphrase, int rssi) {
  return AccessPoint{ssid, bssid, channel, security, passphrase, rssi, true};
}

}  // namespace

// Only the access points are set. Every other field keeps World's defaults, which include
// key_wrapping being true.
World default_world() {
  World world;
  world.access_points = {
      ap("Workshop", {0xa0, 0xb1, 0xc2, 0x00, 0x00, 0x01}, 6, Security::Wpa2, "correct horse", -48),
      ap("Talovar Guest", {0xa0, 0xb1, 0xc2, 0x00, 0x00, 0x02}, 1, Security::Open, "", -61),
      ap("Attic", {0xa0, 0xb1, 0xc2, 0x00, 0x00, 0x03}, 11, Security::Wpa3, "battery staple", -74),
  };
  return world;
}

std::optional<Mac> parse_mac(const std::string& value) {
  Mac out{};
  unsigned b[6];
  char tail;
  // Seventeen characters is six two-digit pairs plus five colons. Exactly six conversions are
  // needed: a count of 7 would mean a trailing character was read.
  if (value.size() != 17 ||
      std::sscanf(value.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6) {
    return std::nullopt;
  }
  for (size_t i = 0; i < 6; ++i) {
    // %2x skips leading spaces, so a space is refused in each digit position. A colon is also
    // required after each of the first five pairs. Uppercase hex is accepted.
    if (value[i * 3] == ' ' || value[i * 3 + 1] == ' ' || (i < 5 && value[i * 3 + 2] != ':')) return std::nullopt;
    out[i] = static_cast<uint8_t>(b[i]);
  }
  return out;
}

// Always writes lowercase, zero-padded pairs: 17 characters plus the terminator fill the 18-byte
// buffer.
std::string mac_text(const Mac& value) {
  char buffer[18];
  std::snprintf(buffer, sizeof buffer, "%02x:%02x:%02x:%02x:%02x:%02x", value[0], value[1], value[2], value[3],
                value[4], value[5]);
  return buffer;
}

std::optional<Security> parse_security(const std::string& value) {
  for (size_t i = 0; i < std::size(kSecurityNames); ++i) {
    if (value == kSecurityNames[i]) return static_cast<Security>(i);
  }
  return std::nullopt;
}

const char* security_text(Security security) { return kSecurityNames[static_cast<size_t>(security)]; }

// Both ssid and bssid are tested for presence before their types, so a missing one gives "ssid and
// bssid are required". Keys that are not given keep AccessPoint's defaults, except security, which
// defaults to wpa2. Keys this reader does not know are not refused.
std::optional<AccessPoint> access_point_from_json(const json& object, std::string& error) {
  if (!object.is_object()) {
    error = "an access point is an object";
    return std::nullopt;
  }
  AccessPoint out;
  if (!object.contains("ssid") || !object.contains("bssid")) {
    error = "ssid and bssid are required";
    return std::nullopt;
  }
  if (!text(object, "ssid", out.ssid, error) || !mac(object, "bssid", out.bssid, error)) return std::nullopt;
  // size() counts bytes, not characters, so a multibyte SSID reaches the 32 limit with fewer
  // characters.
  if (out.ssid.empty() || out.ssid.size() > 32) {
    error = "ssid: 1 to 32 bytes";
    return std::nullopt;
  }
  std::string security = "wpa2";
  if (!text(object, "security", security, error)) return std::nullopt;
  const auto parsed = parse_security(security);
  if (!parsed) {
    error = "security: one of open wpa wpa2 wep wpa-wpa2 wpa3 wpa3-transition enterprise";
    return std::nullopt;
  }
  out.security = *parsed;
  if (!integer_in(object, "channel", 1, 14, out.channel, error) || !integer_in(object, "rssi", -127, 0, out.rssi, error) ||
      !text(object, "passphrase", out.passphrase, error)) {
    return std::nullopt;
  }
  if (out.passphrase.size() > 63) {
    error = "passphrase: at most 63 characters";
    return std::nullopt;
  }
  if (!boolean(object, "present", out.present, error)) return std::nullopt;
  return out;
}

// Writes every field that access_point_from_json reads, with the bssid as text and security by
// name, so the result parses back into the same values.
json access_point_to_json(const AccessPoint& value) {
  return json{{"ssid", value.ssid},         {"bssid", mac_text(value.bssid)}, {"channel", value.channel},
              {"security", security_text(value.security)}, {"passphrase", value.passphrase},
              {"rssi", value.rssi},         {"present", value.present}};
}

std::optional<World> parse_world(const std::string& source, std::string& error) {
  // With no callback and exceptions turned off, bad JSON gives a discarded value instead of
  // throwing.
  json document = json::parse(source, nullptr, false);
  if (document.is_discarded()) {
    error = "not valid JSON";
    return std::nullopt;
  }
  if (!document.is_object()) {
    error = "the world is a JSON object";
    return std::nullopt;
  }
  if (!only_keys(document, {"chip", "nwp", "access_points", "phone"}, error)) {
    error += " (expected chip, nwp, access_points, phone)";
    return std::nullopt;
  }
  World world;
  // The sections are checked in the order chip, nwp, phone, access_points, so when several are
  // bad, the first in this order is the one reported.
  if (const auto it = document.find("chip"); it != document.end() && !chip(*it, world, error)) {
    return std::nullopt;
  }
  if (const auto it = document.find("nwp"); it != document.end()) {
    if (!it->is_object()) {
      error = "nwp: an object";
      return std::nullopt;
    }
    // Keys inside nwp other than these four are not refused.
    if (!mac(*it, "wifi_mac", world.wifi_mac, error) || !mac(*it, "ble_address", world.ble_address, error) ||
        !boolean(*it, "key_wrapping", world.key_wrapping, error)) {
      error = "nwp." + error;
      return std::nullopt;
    }
    // firmware_version adds its own "nwp.firmware_version." prefix, so its error is passed up
    // unchanged.
    if (const auto fw = it->find("firmware_version"); fw != it->end() && !firmware_version(*fw, world.firmware_version, error)) {
      return std::nullopt;
    }
  }
  if (const auto it = document.find("phone"); it != document.end() && !phone(*it, world.phone, error)) {
    // An unknown key or a non-object gets "phone: ", as in "phone: unknown key \"pin\"". A message
    // that starts with a key name gets "phone.", as in "phone.mtu: a whole number 23..517".
    error = (error.rfind("unknown key", 0) == 0 || error == "an object" ? "phone: " : "phone.") + error;
    return std::nullopt;
  }
  if (const auto it = document.find("access_points"); it != document.end()) {
    if (!it->is_array()) {
      error = "access_points: an array";
      return std::nullopt;
    }
    // Two access points with the same bssid are refused. The index in the message is the second
    // one's: a repeat of entry 0 at entry 1 names access_points[1].
    std::set<Mac> seen;
    for (size_t i = 0; i < it->size(); ++i) {
      const auto parsed = access_point_from_json((*it)[i], error);
      if (!parsed) {
        error = "access_points[" + std::to_string(i) + "]: " + error;
        return std::nullopt;
      }
      if (!seen.insert(parsed->bssid).second) {
        error = "access_points[" + std::to_string(i) + "]: bssid " + mac_text(parsed->bssid) + " appears twice";
        return std::nullopt;
      }
      world.access_points.push_back(*parsed);
    }
  }
  return world;
}

}  // namespace sim::nwp
