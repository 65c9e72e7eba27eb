/*
 * Turns JSON control commands into calls on the simulated network processor: adding, removing and
 * changing access points, listing them, forwarding phone commands and reporting the link state
 * with its counters. control_command picks a handler by the command name and returns an object
 * with "ok" and either results or an "error" text. An unknown name yields an empty optional rather
 * than a failure reply. Access points are named by a "bssid" string parsed into a MAC.
 */
#include "sim/nwp_control.h"

#include "sim/nwp.h"
#include "world_json.h"

namespace sim::nwp {
namespace {

using nlohmann::json;

// Every refusal in this file takes this shape, so a caller only has to test "ok" and read "error".
json failure(const std::string& what) { return json{{"ok", false}, {"error", what}}; }

// A missing key, a non-string value and a string parse_mac rejects all end up as an empty
// optional, so callers report the same bssid error for each.
std::optional<Mac> bssid_of(const json& command) {
  const auto it = command.find("bssid");
  if (it == command.end() || !it->is_string()) return std::nullopt;
  return parse_mac(it->get<std::string>());
}

json ap_set(const json& command) {
  const auto bssid = bssid_of(command);
  if (!bssid) return failure("bssid: a MAC address like a0:b1:c2:00:00:01");
  const auto rssi = command.find("rssi");
  const auto passphrase = command.find("passphrase");
  // At least one of the two changes must be given; both are checked before either is applied, so a
  // request with a valid rssi and a 64-character passphrase changes nothing.
  if (rssi == command.end() && passphrase == command.end()) return failure("give rssi or passphrase");
  // The rssi must be an integer from -127 to 0; for example -130, 5 or -60.5 are refused.
  if (rssi != command.end() && (!rssi->is_number_integer() || rssi->get<int64_t>() < -127 || rssi->get<int64_t>() > 0)) {
    return failure("rssi: a whole number -127..0");
  }
  if (passphrase != command.end() && (!passphrase->is_string() || passphrase->get<std::string>().size() > 63)) {
    return failure("passphrase: a string of at most 63 characters");
  }
  bool found = true;
  if (rssi != command.end()) found = ap_set_rssi(*bssid, static_cast<int>(rssi->get<int64_t>()));
  // Both setters look up the same bssid, so if the rssi step found no access point the passphrase
  // step is skipped and the reply names the missing MAC.
  if (found && passphrase != command.end()) found = ap_set_passphrase(*bssid, passphrase->get<std::string>());
  return found ? json{{"ok", true}} : failure("no access point " + mac_text(*bssid));
}

}  // namespace

// Each branch returns a reply object; only an unrecognised cmd returns std::nullopt.
std::optional<json> control_command(const std::string& cmd, const json& command) {
  if (cmd == "ap_appear") {
    std::string error;
    const auto ap = access_point_from_json(command, error);
    if (!ap) return failure(error);
    ap_appear(*ap);
    return json{{"ok", true}};
  }
  if (cmd == "ap_vanish") {
    const auto bssid = bssid_of(command);
    if (!bssid) return failure("bssid: a MAC address like a0:b1:c2:00:00:01");
    return ap_vanish(*bssid) ? json{{"ok", true}} : failure("no access point " + mac_text(*bssid));
  }
  if (cmd == "ap_set") return ap_set(command);
  if (cmd == "aps") {
    json list = json::array();
    for (const auto& ap : access_points()) list.push_back(access_point_to_json(ap));
    return json{{"ok", true}, {"access_points", list}};
  }
  if (cmd == "phone") return phone_command(command);
  if (cmd == "nwp") {
    json reply{{"ok", true}, {"link", link_state()}, {"counters", counters()}};
    if (const auto bssid = associated_bssid()) reply["bssid"] = mac_text(*bssid);
    return reply;
  }
  return std::nullopt;
}

}  // namespace sim::nwp
