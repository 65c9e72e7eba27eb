// The simulator's control socket from the host's side: one JSON command per line, one JSON
// reply per line (README.md, "Controlling the board").
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "host/result.h"

namespace talovar::host_tool {

class ControlClient {
 public:
  // `address` is unix:PATH. The error says what went wrong.
  static host::Result<ControlClient> connect(const std::string& address);

  ControlClient(ControlClient&& other) noexcept;
  ControlClient& operator=(ControlClient&&) = delete;
  ControlClient(const ControlClient&) = delete;
  ~ControlClient();

  // Sends `command` and waits up to `timeout` for its reply. A reply of the simulator's with
  // "ok": false is a value (its "error" says why); a broken connection or a reply that is not
  // JSON is a failure.
  host::Result<nlohmann::json> request(const nlohmann::json& command,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(6));

 private:
  explicit ControlClient(int fd) : fd_(fd) {}

  int fd_ = -1;
  std::string pending_;  // bytes after the last reply's end of line
};

}  // namespace talovar::host_tool
