// talovar-host: the device's shell for people and scripts, over the intercom.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "host/daemon_protocol.h"

int main(int argc, char** argv) {
  using namespace talovar::host_tool;
  // CLI11 parses the whole command line into the options bound below; dispatch happens only after
  // parse() returns.
  CLI::App app{"Talks to a Talovar 917 co-processor over its intercom link (the simulator's "
               "intercom port or a serial port)."};
  // Exactly one top-level subcommand is required, so a bare invocation is a parse error. Because
  // of this, the dispatch chain at the end can fall through to `run` without testing it.
  app.require_subcommand(1);

  // Each subcommand gets its own ConnectOptions because add_connect_options binds the flags to one
  // struct; only the chosen subcommand's struct is filled in.
  ConnectOptions shell_options;
  CLI::App* shell = app.add_subcommand(
      "shell", "Opens the device's shell in this terminal; Ctrl-] leaves it, so does `exit`.");
  add_connect_options(*shell, shell_options);

  ConnectOptions run_options;
  std::string command;
  // capture_default_str shows this 30 in the help text, and PositiveNumber rejects 0 and negative
  // values at parse time.
  double timeout_s = 30;
  CLI::App* run = app.add_subcommand(
      "run", "Runs one shell command on the device and prints its output.");
  run->add_option("COMMAND", command, "The command line, e.g. \"echo hello\"")->required();
  run->add_option("--timeout", timeout_s, "Seconds to wait for the command to finish")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  add_connect_options(*run, run_options);

  ConnectOptions lights_options;
  LightsRequest lights_request;
  std::string preset_name;
  // The default must itself pass parse_rgb, because the preset dispatch dereferences parse_rgb's
  // result unchecked whenever --color is omitted.
  std::string color_text = "#FFFFFF";
  // Read only when the brightness subcommand was parsed; otherwise this 0 is never sent.
  unsigned brightness = 0;
  CLI::App* lights = app.add_subcommand("lights", "Sets the status light's preset or brightness.");
  lights->require_subcommand(1);
  add_connect_options(*lights, lights_options);
  CLI::App* preset = lights->add_subcommand("preset", "Plays a preset on the light.");
  // The connection options may follow the preset or the brightness.
  preset->fallthrough();
  // The dispatch dereferences status_lights_preset_named's result without checking it, so this
  // membership check is what keeps that lookup on an accepted name.
  preset->add_option("NAME", preset_name, "static, blink, fade, rainbow or off")
      ->required()
      ->check(CLI::IsMember({"static", "blink", "fade", "rainbow", "off"}));
  preset->add_option("--color", color_text,
                     "The colour as #RRGGBB (fade lights each component of 128 or more; "
                     "rainbow and off ignore it)")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& text) {
            return talovar::host::parse_rgb(text) ? std::string() : "not a colour #RRGGBB: " + text;
          },
          "#RRGGBB"));
  CLI::App* brightness_command = lights->add_subcommand("brightness", "Sets the brightness.");
  // fallthrough lets connection options written after N reach the parent `lights` command, where
  // add_connect_options registered them.
  brightness_command->fallthrough();
  brightness_command->add_option("N", brightness, "Percent, 0..100 (a lit colour never goes dark)")
      ->required()
      ->check(CLI::Range(0u, 100u));

  ConnectOptions input_options;
  bool json = false;
  CLI::App* input = app.add_subcommand(
      "input", "Prints the device's input events (buttons, mode switch, encoder) as they arrive, "
               "until Ctrl-C.");
  input->add_flag("--json", json, "One JSON object per line, for scripts");
  add_connect_options(*input, input_options);

  ConnectOptions info_options;
  bool info_json = false;
  double info_timeout_s = 10;
  CLI::App* info = app.add_subcommand(
      "info", "Prints the device information report the device sends when the link starts "
              "(firmware, network processor, boot record): a table, or JSON for scripts.");
  info->add_flag("--json", info_json, "One JSON object of the properties, in the report's order");
  info->add_option("--timeout", info_timeout_s, "Seconds to wait for the whole report once the link is up")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  add_connect_options(*info, info_options);

  // Each helper registers its subcommand on app and returns a Subcommand whose command pointer is
  // tested after parsing and whose run() is called if it was chosen.
  const Subcommand backup = add_backup_command(app);
  const Subcommand provision = add_provision_command(app);

  ConnectOptions net_options;
  NetOptions net_request;
  CLI::App* net = app.add_subcommand(
      "net", "Bridges the device's Wi-Fi interface (channel WifiData) to a Linux TAP device, so "
             "the host's network stack is Linux's; runs until Ctrl-C.");
  net->add_option("--tap", net_request.tap, "The TAP device (created if missing; needs CAP_NET_ADMIN)")
      ->required();
  // This option is optional: an empty net_request.mac is passed on unchanged to run_net.
  net->add_option("--mac", net_request.mac,
                  "The device's Wi-Fi MAC address for the TAP device (default: asked of the device)");
  add_connect_options(*net, net_options);

  ConnectOptions wifi_options;
  WifiCommand wifi_request;
  std::string security_name;
  CLI::App* wifi = app.add_subcommand(
      "wifi", "The device's Wi-Fi client: scan, connect, disconnect, status, mac.");
  wifi->require_subcommand(1);
  add_connect_options(*wifi, wifi_options);
  // All five wifi actions write into the one wifi_request, which is safe because
  // require_subcommand(1) lets only one of them run.
  const auto add_output_options = [&wifi_request](CLI::App& command) {
    // The connection options may follow the request.
    command.fallthrough();
    command.add_flag("--json", wifi_request.json, "One JSON object, for scripts");
    // No capture_default_str here, so the help shows the text's defaults rather than the field's
    // value.
    command.add_option("--timeout", wifi_request.timeout_s,
                       "Seconds to wait for the answer (default 30, connect 400)")
        ->check(CLI::PositiveNumber);
  };
  CLI::App* wifi_scan = wifi->add_subcommand("scan", "Lists the access points in reach.");
  add_output_options(*wifi_scan);
  CLI::App* wifi_connect = wifi->add_subcommand("connect", "Joins an access point.");
  add_output_options(*wifi_connect);
  wifi_connect->add_option("SSID", wifi_request.ssid, "The network's name")->required();
  wifi_connect->add_option("--passphrase", wifi_request.passphrase, "The network's passphrase");
  wifi_connect
      ->add_option("--security", security_name,
                   "open, wpa, wpa2, wep, wpa-wpa2, wpa3 or wpa3-transition (default: wpa2 with "
                   "a passphrase, open without)")
      ->check(CLI::IsMember({"open", "wpa", "wpa2", "wep", "wpa-wpa2", "wpa3", "wpa3-transition"}));
  CLI::App* wifi_disconnect = wifi->add_subcommand("disconnect", "Leaves the access point.");
  add_output_options(*wifi_disconnect);
  CLI::App* wifi_status = wifi->add_subcommand(
      "status", "The link as the device last reported it: state, and while connected the BSSID, "
                "channel and signal.");
  add_output_options(*wifi_status);
  CLI::App* wifi_mac = wifi->add_subcommand("mac", "The device's Wi-Fi MAC address.");
  add_output_options(*wifi_mac);

  ConnectOptions ble_options;
  BleCommand ble_request;
  CLI::App* ble = app.add_subcommand(
      "ble", "The device's Bluetooth LE peripheral: init, enable, disable, status, name, forget, "
             "and serve (the host's part: device information, battery level and the Nordic UART "
             "service as a console to the phone on standard input and output).");
  ble->require_subcommand(1);
  // Unlike the wifi helper, this sets no fallthrough; the loop below adds the connection options
  // to each BLE action itself, so they come after the action name.
  const auto add_ble_options = [&ble_request](CLI::App& command) {
    command.add_flag("--json", ble_request.json, "One JSON object, for scripts");
    command.add_option("--timeout", ble_request.timeout_s, "Seconds to wait for each answer (10)");
  };
  CLI::App* ble_init = ble->add_subcommand("init", "Starts the device's BLE stack.");
  CLI::App* ble_enable = ble->add_subcommand("enable", "Starts advertising.");
  CLI::App* ble_disable = ble->add_subcommand("disable", "Stops advertising and ends a connection.");
  CLI::App* ble_status = ble->add_subcommand("status", "The peripheral's status and the phone's address.");
  CLI::App* ble_name = ble->add_subcommand("name", "Sets the advertised device name.");
  ble_name->add_option("NAME", ble_request.name, "The name (14 characters are advertised)")->required();
  CLI::App* ble_forget = ble->add_subcommand("forget", "Deletes the stored bond.");
  CLI::App* ble_serve = ble->add_subcommand(
      "serve", "Acts as the host MCU's GATT owner until end of input or Ctrl-C: publishes device "
               "information and a battery level, sends standard input to the phone and prints what "
               "the phone writes.");
  ble_serve->add_option("--name", ble_request.name, "The advertised device name");
  ble_serve->add_option("--serial", ble_request.serial, "Serial number")->capture_default_str();
  ble_serve->add_option("--hardware", ble_request.hardware, "Hardware revision")->capture_default_str();
  ble_serve->add_option("--software", ble_request.software, "Software revision")->capture_default_str();
  ble_serve->add_option("--battery", ble_request.battery, "Battery level, percent")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  // The seven actions share ble_request and ble_options, which works because `ble` requires
  // exactly one of them.
  for (CLI::App* c : {ble_init, ble_enable, ble_disable, ble_status, ble_name, ble_forget, ble_serve}) {
    add_ble_options(*c);
    add_connect_options(*c, ble_options);
  }

  ConnectOptions tls_options;
  TlsCommand tls_request;
  CLI::App* tls = app.add_subcommand(
      "tls", "The device's TLS identity in its key storage: a stored certificate, or a signature "
             "made with a stored private key that never leaves the device.");
  tls->require_subcommand(1);
  add_connect_options(*tls, tls_options);
  CLI::App* tls_cert = tls->add_subcommand("cert", "Prints a stored certificate as PEM.");
  tls_cert->fallthrough();
  // Required here as well as on sign, because each subcommand validates its own options; both
  // write to the same tls_request.key.
  tls_cert->add_option("--key", tls_request.key, "Whose certificate: intermediate or device")
      ->required()
      ->check(CLI::IsMember({"intermediate", "device"}));
  tls_cert->add_option("-o,--output", tls_request.output, "Write the PEM to this file");
  CLI::App* tls_sign = tls->add_subcommand(
      "sign", "Signs a file's bytes (at most 800) with ECDSA P-256 and SHA-256; the DER signature "
              "goes to standard output or the -o file.");
  tls_sign->fallthrough();
  tls_sign->add_option("--key", tls_request.key, "The signing key: device (or intermediate)")
      ->required()
      ->check(CLI::IsMember({"intermediate", "device"}));
  // ExistingFile fails at parse time when the path does not exist, before any connection is
  // attempted.
  tls_sign->add_option("FILE", tls_request.input, "The bytes to sign")->required()->check(CLI::ExistingFile);
  tls_sign->add_option("-o,--output", tls_request.output, "Write the DER signature to this file");

  ConnectOptions matter_options;
  MatterCommand matter_request;
  std::string matter_startup;
  CLI::App* matter = app.add_subcommand(
      "matter", "The Matter node (an On/Off light): introduces the host, waits for the node, then "
                "one action.");
  matter->require_subcommand(1);
  add_connect_options(*matter, matter_options);
  matter->add_option("--timeout", matter_request.timeout_s, "Seconds to wait for the node")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  // The order here must match kActions in the dispatch, which maps matter_commands[i] to
  // kActions[i]; index 4 is "startup".
  const std::pair<const char*, const char*> matter_actions[] = {
      {"status", "Prints the switch, the fabric count and the commissioning state the node reported."},
      {"on", "Switches the light on."},
      {"off", "Switches the light off."},
      {"toggle", "Switches the light to the opposite of what the node reported."},
      {"startup", "Sets what the light does at power-up: off, on, toggle or last."},
      {"commission", "Opens commissioning; prints the manual code and draws the QR code."},
      {"reset", "Factory reset of the node: its fabrics and Matter settings."}};
  std::vector<CLI::App*> matter_commands;
  for (const auto& [name, help] : matter_actions) {
    CLI::App* c = matter->add_subcommand(name, help);
    c->fallthrough();
    matter_commands.push_back(c);
  }
  // Index 4 is "startup" in matter_actions, so MODE is attached only to that action.
  matter_commands[4]->add_option("MODE", matter_startup, "off, on, toggle or last")
      ->required()
      ->check(CLI::IsMember({"off", "on", "toggle", "last"}));

  ConnectOptions daemon_options;
  // daemon takes --socket but rejects --daemon after parsing, since it holds the link itself.
  std::string daemon_socket = talovar::host::default_daemon_socket_path();
  CLI::App* daemon = app.add_subcommand(
      "daemon", "Holds the device's intercom link and serves its channels to other talovar-host "
                "commands over a Unix socket, so that several run side by side; runs until "
                "Ctrl-C or the end of the link.");
  daemon->add_option("--socket", daemon_socket, "Where to listen")->capture_default_str();
  add_connect_options(*daemon, daemon_options);

  // An unset or empty TMPDIR falls back to /tmp: TMPDIR=/var/tmp gives
  // "unix:/var/tmp/talovar-917-control.sock". `board` and `phone` share this one string.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string control = std::string("unix:") + (tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                        "/talovar-917-control.sock";
  CLI::App* board = app.add_subcommand(
      "board", "A panel of the simulated board in this terminal: the LED, the buttons, the mode "
               "switch and the encoder, through the simulator's control socket.");
  board->add_option("--control", control, "The simulator's control socket (unix:PATH)")
      ->capture_default_str();

  PhoneCommand phone_request;
  CLI::App* phone = app.add_subcommand(
      "phone", "The simulated phone near the device, through the simulator's control socket.");
  phone->require_subcommand(1);
  phone->add_option("--control", control, "The simulator's control socket (unix:PATH)")->capture_default_str();
  phone->add_option("--timeout", phone_request.timeout_s, "Seconds to wait for the phone to finish (30)");
  const std::pair<const char*, const char*> phone_actions[] = {
      {"scan", "What the device advertises"},
      {"connect", "Connects to the device"},
      {"pair", "Pairs and bonds (or encrypts with the bond)"},
      {"read", "Reads a characteristic: UUID; prints its value in hex"},
      {"write", "Writes a characteristic: UUID HEX"},
      {"subscribe", "Enables notifications or indications: UUID"},
      {"received", "Prints what was notified or indicated on a characteristic so far, in hex: UUID"},
      {"state", "The phone's view: connected, bonded, MTU, the address the device uses"},
      {"disconnect", "Ends the connection"}};
  for (const auto& [name, help] : phone_actions) {
    CLI::App* action = phone->add_subcommand(name, help);
    // The name is copied into a std::string so the callback below can capture it by value; it is
    // later compared and stored in phone_request.action.
    const std::string action_name = name;
    // Only these four actions take a UUID, and all four bind it to the same phone_request.uuid
    // field.
    if (action_name == "read" || action_name == "write" || action_name == "subscribe" || action_name == "received") {
      action->add_option("uuid", phone_request.uuid, "2A19 or 6E400003-B5A3-F393-E0A9-E50E24DCCA9E")->required();
    }
    if (action_name == "write") action->add_option("hex", phone_request.hex, "The bytes, as hex digits")->required();
    // CLI11 runs this callback only for the parsed action, so phone_request.action records which
    // of the nine was chosen.
    action->callback([&phone_request, action_name] { phone_request.action = action_name; });
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the error. It returns 0 for --help, which maps to kExitOk; any
    // real parse error maps to kExitUsage.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  // The first parsed subcommand wins. Since exactly one is required, the order of these tests does
  // not change the result.
  if (shell->parsed()) return run_shell(shell_options);
  if (lights->parsed()) {
    if (brightness_command->parsed()) {
      // Engaging the optional makes run_lights call set_brightness and ignore preset and color.
      lights_request.brightness = brightness;
    } else {
      lights_request.preset = *talovar::host::status_lights_preset_named(preset_name);
      lights_request.color = *talovar::host::parse_rgb(color_text);
    }
    return run_lights(lights_options, lights_request);
  }
  if (input->parsed()) return run_input(input_options, json);
  if (info->parsed()) return run_info(info_options, info_json, info_timeout_s);
  if (backup.command->parsed()) return backup.run();
  if (provision.command->parsed()) return provision.run();
  if (board->parsed()) return run_board(control);
  if (phone->parsed()) return run_phone(control, phone_request);
  if (net->parsed()) return run_net(net_options, net_request);
  if (tls->parsed()) {
    // `tls` requires one subcommand, so anything that is not sign is cert.
    tls_request.action = tls_sign->parsed() ? TlsAction::Sign : TlsAction::Cert;
    return run_tls(tls_options, tls_request);
  }
  if (matter->parsed()) {
    // Mirrors the order of matter_actions: matter_commands[4] ("startup") maps to
    // MatterAction::Startup.
    constexpr MatterAction kActions[] = {MatterAction::Status,  MatterAction::On,         MatterAction::Off,
                                         MatterAction::Toggle,  MatterAction::Startup,    MatterAction::Commission,
                                         MatterAction::Reset};
    for (size_t i = 0; i < matter_commands.size(); ++i) {
      if (matter_commands[i]->parsed()) matter_request.action = kActions[i];
    }
    if (matter_request.action == MatterAction::Startup) {
      // The dereference relies on the IsMember check on MODE, which limits matter_startup to the
      // four names.
      matter_request.startup_mode = *talovar::host::matter_startup_mode_named(matter_startup);
    }
    return run_matter(matter_options, matter_request);
  }
  if (daemon->parsed()) {
    // add_connect_options registers --daemon on this subcommand too, so the daemon rejects it here
    // with a usage exit rather than connecting through another daemon.
    if (!daemon_options.daemon.empty()) {
      std::fprintf(stderr, "talovar-host: the daemon holds the link itself: --daemon is for commands\n");
      return kExitUsage;
    }
    return run_daemon(daemon_options, daemon_socket);
  }
  if (ble->parsed()) {
    const std::pair<CLI::App*, BleAction> actions[] = {
        {ble_init, BleAction::Init},     {ble_enable, BleAction::Enable}, {ble_disable, BleAction::Disable},
        {ble_status, BleAction::Status}, {ble_name, BleAction::Name},     {ble_forget, BleAction::Forget},
        {ble_serve, BleAction::Serve}};
    for (const auto& [command, action] : actions) {
      if (!command->parsed()) continue;
      ble_request.action = action;
      // action_name keeps the exact word typed, for use in messages and output by run_ble.
      ble_request.action_name = command->get_name();
    }
    return run_ble(ble_options, ble_request);
  }
  if (wifi->parsed()) {
    const struct {
      CLI::App* command;
      WifiAction action;
    } actions[] = {{wifi_scan, WifiAction::Scan},
                   {wifi_connect, WifiAction::Connect},
                   {wifi_disconnect, WifiAction::Disconnect},
                   {wifi_status, WifiAction::Status},
                   {wifi_mac, WifiAction::Mac}};
    for (const auto& a : actions) {
      if (!a.command->parsed()) continue;
      wifi_request.action = a.action;
      wifi_request.action_name = a.command->get_name();
    }
    if (wifi_request.action == WifiAction::Connect) {
      // With no --security, `wifi connect Net --passphrase secret` becomes wpa2 and `wifi connect
      // Net` becomes open.
      if (security_name.empty()) security_name = wifi_request.passphrase.empty() ? "open" : "wpa2";
      wifi_request.security = *talovar::host::wifi_security_mode_named(security_name);
      // The frame is built here only to check the SSID, passphrase and security together, so that
      // a bad combination fails with a usage exit before any connection; the message itself is
      // discarded.
      const auto message = talovar::host::wifi_connect_message(
          wifi_request.ssid, wifi_request.passphrase, wifi_request.security);
      if (!message) {
        std::fprintf(stderr, "talovar-host: %s\n", message.error().c_str());
        return kExitUsage;
      }
    }
    return run_wifi(wifi_options, wifi_request);
  }
  // Reached only for `run`, because every other top-level subcommand was tested above.
  return run_one_command(run_options, command, timeout_s);
}
