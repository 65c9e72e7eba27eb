/*
 * Parses the endpoint texts that the listening simulator and the connecting host accept, and
 * prints an endpoint back as text that parses to it again. parse_endpoint picks a form by its
 * prefix and hands the rest to a parser for that form, each of which reports a refusal through
 * `error` by way of refuse. Port 0, pty and serial ports are where the two uses differ; to_string
 * adds brackets and a baud rate only where parsing needs them.
 */
#include "wire/endpoint.h"

#include <sys/un.h>

#include <charconv>

namespace wire {
namespace {

constexpr std::string_view kListenForms = "expected tcp:HOST:PORT, unix:PATH or pty";
constexpr std::string_view kConnectForms =
    "expected tcp:HOST:PORT, unix:PATH or a serial port such as /dev/ttyUSB0[@BAUD]";
// The longest path a Unix socket address holds, without its terminating zero.
constexpr size_t kUnixPathMax = sizeof(sockaddr_un{}.sun_path) - 1;

// A whole decimal number in [min, max], or nothing.
std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t min,
                                          std::uint32_t max) {
  // from_chars takes no sign for an unsigned value, so "-1" fails; the end check refuses trailing
  // text such as "55x", and an empty text fails as well.
  std::uint32_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

// Stores the reason and returns nullopt, so every refusal is a single return statement.
std::optional<Endpoint> refuse(std::string& error, std::string why) {
  error = std::move(why);
  return std::nullopt;
}

std::optional<Endpoint> parse_tcp(std::string_view rest, EndpointUse use, std::string& error) {
  // The last colon splits off the port, so the colons of an IPv6 address stay in the host:
  // "[::1]:65535" gives host "[::1]" before the brackets come off. "tcp:4000" has no colon after
  // its prefix and so no port.
  const size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    return refuse(error, "no port; " +
                             std::string(use == EndpointUse::Listen ? kListenForms : kConnectForms));
  }
  std::string_view host = rest.substr(0, colon);
  // Only one pair comes off: "[[x]]" leaves "[x]", and "[]" leaves an empty host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return refuse(error, "no host");
  // A listener may leave the choice of port to the system; a connection needs a real one.
  const bool listen = use == EndpointUse::Listen;
  const auto port = parse_number(rest.substr(colon + 1), listen ? 0 : 1, 65535);
  if (!port) {
    return refuse(error, listen ? "the port must be a number from 0 to 65535 (0: any free port)"
                                : "the port must be a number from 1 to 65535");
  }
  Endpoint endpoint;
  endpoint.kind = Endpoint::Kind::Tcp;
  endpoint.host = std::string(host);
  endpoint.port = static_cast<std::uint16_t>(*port);
  return endpoint;
}

std::optional<Endpoint> parse_unix(std::string_view path, std::string& error) {
  if (path.empty()) return refuse(error, "no socket path");
  if (path.size() > kUnixPathMax) {
    return refuse(error, "the socket path is longer than " + std::to_string(kUnixPathMax) +
                             " bytes");
  }
  Endpoint endpoint;
  endpoint.kind = Endpoint::Kind::Unix;
  endpoint.path = std::string(path);
  return endpoint;
}

std::optional<Endpoint> parse_serial(std::string_view rest, std::string& error) {
  Endpoint endpoint;
  endpoint.kind = Endpoint::Kind::Serial;
  // The last '@' separates the baud rate, so "/tmp/a@1@11250000" gives path "/tmp/a@1" at
  // 11250000. The baud is checked before the path, so "serial:@9600" fails only for its empty
  // path.
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const auto baud = parse_number(rest.substr(at + 1), 1, 100'000'000);
    if (!baud) return refuse(error, "the baud rate must be a positive number");
    endpoint.baud = *baud;
    rest = rest.substr(0, at);
  }
  if (rest.empty()) return refuse(error, "no device path");
  endpoint.path = std::string(rest);
  return endpoint;
}

}  // namespace

std::optional<Endpoint> parse_endpoint(std::string_view text, EndpointUse use, std::string& error) {
  // Cleared first so that a successful parse leaves `error` empty, whatever it held before.
  error.clear();
  const bool listen = use == EndpointUse::Listen;
  if (text.starts_with("tcp:")) return parse_tcp(text.substr(4), use, error);
  if (text.starts_with("unix:")) return parse_unix(text.substr(5), error);
  if (text == "pty") {
    if (!listen) {
      return refuse(error, "pty: connect to the /dev/pts path the simulator printed instead");
    }
    Endpoint endpoint;
    endpoint.kind = Endpoint::Kind::Pty;
    return endpoint;
  }
  if (!listen) {
    if (text.starts_with("serial:")) return parse_serial(text.substr(7), error);
    // The "/dev/" prefix stays part of the path.
    if (text.starts_with("/dev/")) return parse_serial(text, error);
  }
  return refuse(error, std::string(listen ? kListenForms : kConnectForms));
}

std::string to_string(const Endpoint& endpoint) {
  switch (endpoint.kind) {
    case Endpoint::Kind::Tcp: {
      // Brackets around an IPv6 address, and around a host that has brackets of its own, which
      // parsing would take off.
      const std::string& host = endpoint.host;
      // parse_tcp strips one bracket pair, so host "[x]" prints as "tcp:[[x]]:1" in order to come
      // back unchanged.
      const bool bracket = host.find(':') != std::string::npos ||
                           (host.size() >= 2 && host.front() == '[' && host.back() == ']');
      return "tcp:" + (bracket ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port);
    }
    case Endpoint::Kind::Unix:
      return "unix:" + endpoint.path;
    case Endpoint::Kind::Pty:
      return "pty";
    case Endpoint::Kind::Serial: {
      // The baud rate may be left out only when the path has no '@' that would be read as one.
      const bool baud =
          endpoint.baud != IntercomLinkBaudRate || endpoint.path.find('@') != std::string::npos;
      // Paths under /dev/ print bare, because parse_endpoint accepts them without "serial:".
      return (endpoint.path.starts_with("/dev/") ? "" : "serial:") + endpoint.path +
             (baud ? "@" + std::to_string(endpoint.baud) : "");
    }
  }
  // Reached only for a kind outside the enumerators.
  return {};
}

}  // namespace wire
