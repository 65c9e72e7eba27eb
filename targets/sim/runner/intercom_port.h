// The simulator's intercom port (--intercom): USART0's other end for an external program, over
// TCP, a Unix socket or a pseudo-terminal.
//
// The simulator listens; every connection powers on a fresh device in a child process of its
// own, whose only memory of earlier runs is the state directory. Devices run one at a time:
// a connection made while a device runs waits until that device has ended. While connected the
// peer's RTS counts as asserted and the connection's bytes are the UART's bytes; the device's
// RTS holds the peer back (bytes wait, then the connection stops being read) and a peer that
// stops reading makes the device's line stop too. When the connection ends the device is
// switched off.
#pragma once

#include <wire/endpoint.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// What --intercom names; parsed with wire::parse_endpoint for listening (tcp:HOST:PORT with
// port 0 for any free port, unix:PATH, pty).
using IntercomEndpoint = wire::Endpoint;

// An open endpoint.
struct IntercomListener {
  IntercomEndpoint::Kind kind = IntercomEndpoint::Kind::Tcp;
  int fd = -1;              // the listening socket, or the pseudo-terminal's master
  std::string description;  // for people
  std::string unix_path;    // removed when the simulator ends after --once
  std::string pty_path;
};

// Opens the endpoint (a Unix socket path is replaced). Null with the reason in `error`.
std::unique_ptr<IntercomListener> intercom_listen(const IntercomEndpoint& endpoint,
                                                  std::string& error);
// What to tell people: "tcp:127.0.0.1:40123", "unix:/tmp/x.sock", "pty /dev/pts/7".
std::string intercom_describe(const IntercomListener& listener);

// Serves connections, one device at a time: for each, forks a child and returns the
// connection's file descriptor in that child, which then powers on the device and calls
// intercom_connect. The parent never returns: it ends after the first device with `once` (with
// that device's exit status), or when the listener breaks. Call before any thread exists.
int intercom_serve(IntercomListener& listener, bool once);

// In the child, once the machine exists: attaches the connection `fd` as USART0's peer and
// marks the machine as having an external source. When the connection ends the process exits
// with status 0. `trace` (may be null) receives every frame (see intercom_trace.h), cut with
// the firmware's `control_string`.
void intercom_connect(int fd, FILE* trace, const std::string& control_string);

}  // namespace sim
