// The tool's commands; each returns the process's exit status (see connection.h).
#pragma once

#include <optional>
#include <string>

#include "connection.h"
#include "host/status_lights_client.h"

namespace talovar::host_tool {

// An interactive shell on the device in this terminal, until Ctrl-] or the device ends it.
int run_shell(const ConnectOptions& options);

// Runs `command` in a fresh shell and prints its output; gives up after `timeout_s` seconds.
int run_one_command(const ConnectOptions& options, const std::string& command, double timeout_s);

// Either a preset with its colour, or a brightness.
struct LightsRequest {
  StatusLightsPreset preset = StatusLightsPresetOff;
  host::Rgb color;
  std::optional<unsigned> brightness;
};

// Sends one command to the status light.
int run_lights(const ConnectOptions& options, const LightsRequest& request);

// Prints the device's input events as they arrive (text, or one JSON object per line) until a
// terminating signal or the end of the link.
int run_input(const ConnectOptions& options, bool json);

// What `net` bridges: the TAP device's name and, when given, the device's Wi-Fi MAC address
// (else the device is asked for it).
struct NetOptions {
  std::string tap;
  std::string mac;
};

// Bridges channel WifiData to a TAP device until a terminating signal or the end of the link.
int run_net(const ConnectOptions& options, const NetOptions& net);

// The board panel: a full-screen view of the simulated board through its control socket.
int run_board(const std::string& control);

}  // namespace talovar::host_tool
