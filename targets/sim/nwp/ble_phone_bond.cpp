// The simulated phone's storage: its identity key and its bond with the device, kept in the
// state directory beside the device's flash, so that a restarted simulator's phone comes back
// bonded and encrypts with the stored key instead of pairing again.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ble_radio.h"

namespace sim::nwp::ble {

namespace {

constexpr const char* kBondFile = "ble-phone-bond.json";

template <size_t N>
bool array_from_hex(const nlohmann::json& object, const char* name, std::array<uint8_t, N>& out) {
  if (!object.contains(name) || !object[name].is_string()) return false;
  const auto bytes = parse_hex(object[name].get<std::string>());
  if (!bytes || bytes->size() != N) return false;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

template <size_t N>
std::string array_hex(const std::array<uint8_t, N>& bytes) {
  return hex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

std::optional<std::vector<uint8_t>> parse_hex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned v;
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        std::sscanf(text.c_str() + i, "%2x", &v) != 1) {
      return std::nullopt;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

bool Radio::keep_phone_bond_in(const std::string& dir, std::string& error) {
  bond_path_ = (std::filesystem::path(dir) / kBondFile).string();
  std::ifstream in(bond_path_);
  if (!in) {
    // A new state directory: the phone's identity as this run made it is kept from now on.
    save_phone_bond();
    return true;
  }
  const nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
  Key irk{};
  if (stored.is_discarded() || !stored.is_object() || !array_from_hex(stored, "phone_irk", irk)) {
    error = bond_path_ + ": not the phone's storage";
    bond_path_.clear();
    return false;
  }
  phone_irk_ = irk;
  bond_.reset();
  if (stored.contains("bond")) {
    const nlohmann::json& b = stored["bond"];
    Bond bond{};
    if (!b.is_object() || !array_from_hex(b, "ltk", bond.ltk) || !array_from_hex(b, "device_irk", bond.device_irk) ||
        !array_from_hex(b, "device_identity", bond.device_identity) || !b.contains("device_identity_type") ||
        !b["device_identity_type"].is_number_unsigned() || b["device_identity_type"].get<unsigned>() > 1) {
      error = bond_path_ + ": the bond is malformed";
      bond_path_.clear();
      return false;
    }
    bond.device_identity_type = static_cast<uint8_t>(b["device_identity_type"].get<unsigned>());
    bond_ = bond;
  }
  return true;
}

void Radio::save_phone_bond() {
  if (bond_path_.empty()) return;
  nlohmann::json stored{{"phone_irk", array_hex(phone_irk_)}};
  if (bond_) {
    stored["bond"] = {{"ltk", array_hex(bond_->ltk)},
                      {"device_irk", array_hex(bond_->device_irk)},
                      {"device_identity_type", bond_->device_identity_type},
                      {"device_identity", array_hex(bond_->device_identity)}};
  }
  // Written aside and renamed: a simulator stopped halfway leaves the old storage whole.
  const std::string written = bond_path_ + ".new";
  {
    std::ofstream out(written, std::ios::trunc);
    out << stored.dump(2) << '\n';
    if (!out) return;
  }
  std::error_code ignored;
  std::filesystem::rename(written, bond_path_, ignored);
}

void Radio::forget_phone_bond() {
  bond_.reset();
  save_phone_bond();
}

}  // namespace sim::nwp::ble
