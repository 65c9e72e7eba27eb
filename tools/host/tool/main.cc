// talovar-host: the device's shell for people and scripts, over the intercom.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "connection.h"

int main(int argc, char** argv) {
  using namespace talovar::host_tool;
  CLI::App app{"Talks to a Talovar 917 co-processor over its intercom link (the simulator's "
               "intercom port or a serial port)."};
  app.require_subcommand(1);

  ConnectOptions shell_options;
  CLI::App* shell = app.add_subcommand(
      "shell", "Opens the device's shell in this terminal; Ctrl-] leaves it, so does `exit`.");
  add_connect_options(*shell, shell_options);

  ConnectOptions run_options;
  std::string command;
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
  std::string color_text = "#FFFFFF";
  unsigned brightness = 0;
  CLI::App* lights = app.add_subcommand("lights", "Sets the status light's preset or brightness.");
  lights->require_subcommand(1);
  add_connect_options(*lights, lights_options);
  CLI::App* preset = lights->add_subcommand("preset", "Plays a preset on the light.");
  // The connection options may follow the preset or the brightness.
  preset->fallthrough();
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

  ConnectOptions net_options;
  NetOptions net_request;
  CLI::App* net = app.add_subcommand(
      "net", "Bridges the device's Wi-Fi interface (channel WifiData) to a Linux TAP device, so "
             "the host's network stack is Linux's; runs until Ctrl-C.");
  net->add_option("--tap", net_request.tap, "The TAP device (created if missing; needs CAP_NET_ADMIN)")
      ->required();
  net->add_option("--mac", net_request.mac,
                  "The device's Wi-Fi MAC address for the TAP device (default: asked of the device)");
  add_connect_options(*net, net_options);

  const char* tmpdir = std::getenv("TMPDIR");
  std::string control = std::string("unix:") + (tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                        "/talovar-917-control.sock";
  CLI::App* board = app.add_subcommand(
      "board", "A panel of the simulated board in this terminal: the LED, the buttons, the mode "
               "switch and the encoder, through the simulator's control socket.");
  board->add_option("--control", control, "The simulator's control socket (unix:PATH)")
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  if (shell->parsed()) return run_shell(shell_options);
  if (lights->parsed()) {
    if (brightness_command->parsed()) {
      lights_request.brightness = brightness;
    } else {
      lights_request.preset = *talovar::host::status_lights_preset_named(preset_name);
      lights_request.color = *talovar::host::parse_rgb(color_text);
    }
    return run_lights(lights_options, lights_request);
  }
  if (input->parsed()) return run_input(input_options, json);
  if (board->parsed()) return run_board(control);
  if (net->parsed()) return run_net(net_options, net_request);
  return run_one_command(run_options, command, timeout_s);
}
