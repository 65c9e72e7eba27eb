// The simulator's control socket: board controls for people and scripts, one JSON object per
// line in each direction (protocol in README.md, "Controlling the board").
#pragma once

#include <string>

namespace sim {

// Runs one command line and returns the reply (one JSON object, no end of line). Call on the
// simulated CPU (inside Machine::post_external) or from the controller between runs.
std::string control_reply(const std::string& line);

// Listens on a Unix socket at `path` (an existing file there is replaced) and serves every
// connection on a host thread of its own: each line read is run on the CPU through
// Machine::post_external, and its reply written back. Returns false, with the reason in
// `error`, when the socket cannot be set up. Marks the machine as having an external source.
bool control_listen(const std::string& path, std::string& error);

}  // namespace sim
