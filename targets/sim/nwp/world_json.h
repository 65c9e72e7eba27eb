// Reading the world's pieces from JSON, shared by the world file and the control commands.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sim/nwp_world.h"

namespace sim::nwp {

// An access point object; "bssid" and "ssid" are required, the rest defaults. `error` names the
// offending key.
std::optional<AccessPoint> access_point_from_json(const nlohmann::json& object, std::string& error);
nlohmann::json access_point_to_json(const AccessPoint& ap);

}  // namespace sim::nwp
