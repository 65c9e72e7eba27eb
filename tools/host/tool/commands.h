// The tool's commands; each returns the process's exit status (see connection.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "connection.h"
#include "host/matter_client.h"
#include "host/status_lights_client.h"
#include "host/wifi_client.h"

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

// Waits up to `timeout_s` seconds for the information report the device sends on channel SlInfo
// after the link came up, and prints it (a table, or JSON). Fails when no whole report came.
int run_info(const ConnectOptions& options, bool json, double timeout_s);

// What `net` bridges: the TAP device's name and, when given, the device's Wi-Fi MAC address
// (else the device is asked for it).
struct NetOptions {
  std::string tap;
  std::string mac;
};

// Bridges channel WifiData to a TAP device until a terminating signal or the end of the link.
int run_net(const ConnectOptions& options, const NetOptions& net);

// One request of `wifi`, and how to print its outcome.
enum class WifiAction { Scan, Connect, Disconnect, Status, Mac };
struct WifiCommand {
  WifiAction action = WifiAction::Status;
  std::string action_name;  // as typed: "scan", "connect", ...
  std::string ssid;         // Connect
  std::string passphrase;   // Connect
  WifiSecurityMode security = WifiSecurityModeOpen;  // Connect
  bool json = false;
  double timeout_s = 0;  // 0: the request's own (30 s, a connect 400 s)
};

// talovar-host tls: the device's stored certificate (PEM) or a signature of a file's bytes with a
// stored key (DER), to standard output or to `output`.
enum class TlsAction { Cert, Sign };
struct TlsCommand {
  TlsAction action = TlsAction::Cert;
  std::string key;     // "intermediate" or "device"
  std::string input;   // Sign: the file whose bytes are signed (at most 800)
  std::string output;  // empty: standard output
};
int run_tls(const ConnectOptions& options, const TlsCommand& request);

// talovar-host matter: sends Initialization, waits for the node's BackendReady, then one action
// (status prints what the node reported; commission prints the codes and draws the QR code).
enum class MatterAction { Status, On, Off, Toggle, Startup, Commission, Reset };
struct MatterCommand {
  MatterAction action = MatterAction::Status;
  MatterSwitchStartupMode startup_mode = MatterSwitchStartupModeLast;  // Startup
  double timeout_s = 10;
};
int run_matter(const ConnectOptions& options, const MatterCommand& request);

// Runs one Wi-Fi request and prints the outcome: a table for people, or one JSON object.
int run_wifi(const ConnectOptions& options, const WifiCommand& request);

// One request of `ble`, or `serve`. The order of the first six is the system commands' order in
// run_ble.
enum class BleAction { Init, Enable, Disable, Status, Name, Forget, Serve };
struct BleCommand {
  BleAction action = BleAction::Status;
  std::string action_name;
  std::string name;  // Name; Serve: the advertised name, if given
  bool json = false;
  double timeout_s = 0;  // 0: 10 s for each answer
  // Serve: the values the host publishes.
  std::string serial = "TALOVAR-0001";
  std::string hardware = "1";
  std::string software = "talovar-host";
  std::uint8_t battery = 100;
};

// One BLE system request and its outcome; or the host's part of the peripheral (`serve`).
int run_ble(const ConnectOptions& options, const BleCommand& request);

// The link daemon: holds the device's link and serves its channels on the Unix socket at
// `socket_path` until a terminating signal (exit 0) or the end of the link (exit 1).
int run_daemon(const ConnectOptions& options, const std::string& socket_path);

// A command that registers itself from its own file: once `command` has parsed, `run` carries
// it out and gives the exit status.
struct Subcommand {
  CLI::App* command = nullptr;
  std::function<int()> run;
};

// `backup save FILE | restore FILE | wipe`: the device's key storage (channel CryptoBackup),
// with a progress bar on a terminal.
Subcommand add_backup_command(CLI::App& app);

// `provision --ca-cert CA.pem --ca-key CA.key --subject "CN=...,O=..."`: the device makes its key
// and request, the CA signs it here, and both certificates go into the key storage.
Subcommand add_provision_command(CLI::App& app);

// The board panel: a full-screen view of the simulated board through its control socket.
int run_board(const std::string& control);

// One action of the simulated phone (README.md, "The simulated phone").
struct PhoneCommand {
  std::string action;  // scan connect pair read write subscribe received state disconnect
  std::string uuid;
  std::string hex;
  double timeout_s = 30;
};

// Runs it through the simulator's control socket; actions that take time on the air are
// followed until done. Prints the reply (JSON), or the bytes as hex for read and received.
int run_phone(const std::string& control, const PhoneCommand& request);

}  // namespace talovar::host_tool
