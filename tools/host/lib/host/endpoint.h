// Where the device is, as people and scripts write it:
//   tcp:HOST:PORT        the simulator's intercom port over TCP (HOST may be [IPv6])
//   unix:PATH            the simulator's intercom port over a Unix socket
//   /dev/ttyX[@BAUD]     a serial port (serial:PATH[@BAUD] for paths outside /dev)
// The rules are wire/endpoint.h's, shared with the simulator that serves these endpoints.
#pragma once

#include <wire/endpoint.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/result.h"
#include "host/serial_transport.h"
#include "host/transport.h"

namespace talovar::host {

using Endpoint = wire::Endpoint;

// The endpoint to connect to (wire::parse_endpoint's rules for connecting); the error names the
// text and says what is wrong with it.
Result<Endpoint> parse_endpoint(std::string_view text);
using wire::to_string;

// Connects or opens the port; the error says what and why.
Result<std::unique_ptr<Transport>> open_transport(const Endpoint& endpoint);

}  // namespace talovar::host
