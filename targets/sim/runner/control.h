// The simulator's control socket: board controls for people and scripts, one JSON object per
// line in each direction (protocol in README.md, "Controlling the board").
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sim {

// Runs one command line and returns the reply (one JSON object, no end of line). Call on the
// simulated CPU (inside Machine::post_external) or from the controller between runs.
std::string control_reply(const std::string& line);

// A model's own control commands: called for every command whose "cmd" the board does not
// know; returns nothing when the command is not the model's, else the reply (an object whose
// "ok" is set; the control adds "time_ns"). `names` lists the commands for the error text.
using ControlHandler = std::function<std::optional<nlohmann::json>(const std::string& cmd, const nlohmann::json& command)>;
void add_control_handler(const std::string& names, ControlHandler handler);

// Listens on a Unix socket at `path` (an existing file there is replaced) and serves every
// connection on a host thread of its own: each line read is run on the CPU through
// Machine::post_external, and its reply written back. Returns false, with the reason in
// `error`, when the socket cannot be set up. Marks the machine as having an external source.
bool control_listen(const std::string& path, std::string& error);

}  // namespace sim
