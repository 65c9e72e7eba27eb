// The network processor's commands on the simulator's control socket (README.md, "Controlling
// the board"): change the radio world while it runs and read the NWP's counters.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sim::nwp {

// The command names, for the control's error text.
inline constexpr const char* kControlCommands = "ap_appear, ap_vanish, ap_set, aps, nwp, phone";

// Runs `command` when `cmd` is one of the NWP's; nothing otherwise. Call on the CPU's thread.
// The simulated phone's command ({"cmd":"phone","action":...}; README.md, "The simulated phone").
nlohmann::json phone_command(const nlohmann::json& command);

std::optional<nlohmann::json> control_command(const std::string& cmd, const nlohmann::json& command);

}  // namespace sim::nwp
