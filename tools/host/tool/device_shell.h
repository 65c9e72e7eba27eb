// Several commands, one after the other, in one shell on the device, each one's output kept for
// the program (provisioning reads the `crypto` command's result lines).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "connection.h"
#include "host/cli_client.h"
#include "host/result.h"

namespace talovar::host_tool {

class DeviceShell {
 public:
  // Connects and spawns a shell; on failure says why on standard error and returns null.
  static std::unique_ptr<DeviceShell> open(const ConnectOptions& options);
  // Disconnects the shell and closes the connection.
  ~DeviceShell();

  // Types `command` and returns what it printed (line ends "\n") once the prompt is back; fails
  // at the time-out, or when the shell or the link ended.
  host::Result<std::string> run(const std::string& command, double timeout_s);

 private:
  DeviceShell() = default;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<host::CliCommandCapture> capture_;
  std::string keys_;  // to type, from the caller's thread
  bool ended_ = false;
  bool first_ = true;  // the first command waits for the shell's own first prompt
  ShellConnection connection_;
};

}  // namespace talovar::host_tool
