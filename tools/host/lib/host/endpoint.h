// Where the device is, as people and scripts write it:
//   tcp:HOST:PORT        the simulator's intercom port over TCP (HOST may be [IPv6])
//   unix:PATH            the simulator's intercom port over a Unix socket
//   /dev/ttyX[@BAUD]     a serial port (serial:PATH[@BAUD] for paths outside /dev)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/result.h"
#include "host/serial_transport.h"
#include "host/transport.h"

namespace talovar::host {

struct Endpoint {
  enum class Kind { Tcp, Unix, Serial };
  Kind kind = Kind::Tcp;
  std::string host;                    // Tcp, without brackets
  std::uint16_t port = 0;              // Tcp
  std::string path;                    // Unix, Serial
  std::uint32_t baud = kIntercomBaud;  // Serial

  bool operator==(const Endpoint&) const = default;
};

Result<Endpoint> parse_endpoint(std::string_view text);
std::string to_string(const Endpoint& endpoint);

// Connects or opens the port; the error says what and why.
Result<std::unique_ptr<Transport>> open_transport(const Endpoint& endpoint);

}  // namespace talovar::host
