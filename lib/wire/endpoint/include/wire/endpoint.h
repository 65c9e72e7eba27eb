// Where the intercom's other end is, as people and scripts write it, for both ends of a
// connection: the simulator listens on an endpoint, the host side connects to one.
//
//   tcp:HOST:PORT        TCP (HOST may be [IPv6]); listening on port 0 picks a free port,
//                        connecting to port 0 is an error
//   unix:PATH            a Unix socket
//   pty                  a pseudo-terminal the simulator makes (listening only; the host
//                        connects to the /dev/pts path it prints, as to a serial port)
//   /dev/ttyX[@BAUD]     a serial port (connecting only; serial:PATH[@BAUD] for paths outside
//                        /dev)
//
// Host code only (it uses the standard library); the firmware never sees an endpoint.
#pragma once

#include <wire/intercom_link.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

struct Endpoint {
  enum class Kind { Tcp, Unix, Pty, Serial };
  Kind kind = Kind::Tcp;
  std::string host;                            // Tcp, without brackets
  std::uint16_t port = 0;                      // Tcp; 0 only when listening: any free port
  std::string path;                            // Unix, Serial
  std::uint32_t baud = IntercomLinkBaudRate;   // Serial

  bool operator==(const Endpoint&) const = default;
};

// Which end parses: the rules differ only where the two uses differ (port 0, pty, serial ports).
enum class EndpointUse { Listen, Connect };

// The endpoint `text` names for `use`, or nullopt with the reason in `error` (a phrase without
// the text itself; callers say which option or argument it came from).
std::optional<Endpoint> parse_endpoint(std::string_view text, EndpointUse use, std::string& error);

// The text that parses back to `endpoint` (the default baud rate left out).
std::string to_string(const Endpoint& endpoint);

}  // namespace wire
