// Test helpers for the command line: a device whose test body runs in a firmware thread, a
// terminal that types into one end of a pipe and collects what comes back, and a shell session
// over such a pipe. Everything runs in virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cli/cli_registry.h"
#include "cli_shell/cli_shell.h"
#include "containers/pipe.h"
#include "sim/machine.h"

namespace cli_test {

// Boots the device: a reaper (threads can be joined) and the thread "Test" (priority Normal)
// running `body`, with the log captured. Nothing runs until a Run... call.
void Boot(std::function<void()> body);
// Runs the device until nothing can run any more (or `span` passed) and expects the body to have
// finished without a crash.
void RunToEnd(uint64_t span = 60 * sim::kSec);
// Runs the device and expects it to halt with `message` in its crash report.
void RunExpectingCrash(const std::string& message);
// Everything logged so far (crash reports included).
std::string Log();

// The user's side of a terminal: one pipe end, used from the test's firmware thread.
class Terminal {
 public:
  explicit Terminal(PipeSide* side) : side_(side) {}
  PipeSide* side() const { return side_; }

  // Sends the bytes (key presses, escape sequences) to the other end.
  void Type(std::string_view keys);
  // Lets the device run for `ticks` ms of virtual time while collecting the output; returns what
  // arrived meanwhile.
  std::string Read(uint32_t ticks = 30);
  // Type, then Read.
  std::string Enter(std::string_view keys, uint32_t ticks = 30);

 private:
  PipeSide* side_;
};

// A shell over a new pipe (1024 bytes each way, trigger level 1); the test holds the terminal
// end, the shell frees its own end when it ends.
class ShellSession {
 public:
  // `motd_text` is what the message of the day prints.
  ShellSession(CliRegistry* registry, const char* prompt = "917", std::string motd_text = "");
  ~ShellSession();

  Terminal& terminal() { return terminal_; }
  CliShell* shell() const { return shell_; }
  // The first output: message of the day and prompt.
  const std::string& greeting() const { return greeting_; }

  // Waits for the shell to end, then frees it.
  void Join();
  // Frees the terminal end (the shell sees a broken pipe).
  void Hangup();

 private:
  CliShell* shell_;
  Terminal terminal_;
  std::string motd_text_;
  std::string greeting_;
  bool joined_ = false;
  bool hung_up_ = false;
};

// Registers `callback` as `name` with a 2048-byte stack.
void AddCommand(CliRegistry* registry, const char* name, CliCommandExecuteCallback callback,
                uint32_t flags = 0, void* context = nullptr);

}  // namespace cli_test
