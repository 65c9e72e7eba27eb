/*
 * Turns connection text into a wire::Endpoint using wire's rules for connecting, and opens the
 * transport that the endpoint's kind calls for: TCP, Unix socket or serial port.
 */
#include "host/endpoint.h"

#include "host/socket_transport.h"

namespace talovar::host {

Result<Endpoint> parse_endpoint(std::string_view text) {
  std::string error;
  auto endpoint = wire::parse_endpoint(text, wire::EndpointUse::Connect, error);
  if (!endpoint) {
    // The message quotes the text as given and adds wire's reason; for tcp:localhost it contains
    // "tcp:localhost" and says there is no port.
    return Result<Endpoint>::failure("invalid connection \"" + std::string(text) + "\": " + error);
  }
  return std::move(*endpoint);
}

Result<std::unique_ptr<Transport>> open_transport(const Endpoint& endpoint) {
  switch (endpoint.kind) {
    case Endpoint::Kind::Tcp:
      return connect_tcp(endpoint.host, endpoint.port);
    case Endpoint::Kind::Unix:
      return connect_unix(endpoint.path);
    case Endpoint::Kind::Serial:
      return open_serial(endpoint.path, endpoint.baud);
    case Endpoint::Kind::Pty:
      break;  // only the simulator makes one; parse_endpoint never returns it for connecting
  }
  return Result<std::unique_ptr<Transport>>::failure("unknown kind of connection");
}

}  // namespace talovar::host
