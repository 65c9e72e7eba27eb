// talovar-host: the device's shell for people and scripts, over the intercom.
#include <CLI/CLI.hpp>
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  if (shell->parsed()) return run_shell(shell_options);
  return run_one_command(run_options, command, timeout_s);
}
