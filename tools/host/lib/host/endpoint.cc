#include "host/endpoint.h"

#include <charconv>
#include <optional>

#include "host/socket_transport.h"

namespace talovar::host {
namespace {

constexpr std::string_view kUsage =
    "expected tcp:HOST:PORT, unix:PATH or a serial port such as /dev/ttyUSB0[@BAUD]";

// A whole decimal number in [1, max], or nothing.
template <typename T>
std::optional<T> parse_number(std::string_view text, T max) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > max) {
    return std::nullopt;
  }
  return value;
}

Result<Endpoint> invalid(std::string_view text, std::string_view why) {
  return Result<Endpoint>::failure("invalid connection \"" + std::string(text) +
                                   "\": " + std::string(why));
}

Result<Endpoint> parse_tcp(std::string_view text, std::string_view rest) {
  const size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return invalid(text, "no port; " + std::string(kUsage));
  std::string_view host = rest.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return invalid(text, "no host");
  const auto port = parse_number<std::uint32_t>(rest.substr(colon + 1), 65535);
  if (!port) return invalid(text, "the port must be a number from 1 to 65535");
  Endpoint endpoint;
  endpoint.kind = Endpoint::Kind::Tcp;
  endpoint.host = std::string(host);
  endpoint.port = static_cast<std::uint16_t>(*port);
  return endpoint;
}

Result<Endpoint> parse_serial(std::string_view text, std::string_view rest) {
  Endpoint endpoint;
  endpoint.kind = Endpoint::Kind::Serial;
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const auto baud = parse_number<std::uint32_t>(rest.substr(at + 1), 100'000'000);
    if (!baud) return invalid(text, "the baud rate must be a positive number");
    endpoint.baud = *baud;
    rest = rest.substr(0, at);
  }
  if (rest.empty()) return invalid(text, "no device path");
  endpoint.path = std::string(rest);
  return endpoint;
}

}  // namespace

Result<Endpoint> parse_endpoint(std::string_view text) {
  if (text.starts_with("tcp:")) return parse_tcp(text, text.substr(4));
  if (text.starts_with("unix:")) {
    if (text.size() == 5) return invalid(text, "no socket path");
    Endpoint endpoint;
    endpoint.kind = Endpoint::Kind::Unix;
    endpoint.path = std::string(text.substr(5));
    return endpoint;
  }
  if (text.starts_with("serial:")) return parse_serial(text, text.substr(7));
  if (text.starts_with("/dev/")) return parse_serial(text, text);
  return invalid(text, kUsage);
}

std::string to_string(const Endpoint& endpoint) {
  switch (endpoint.kind) {
    case Endpoint::Kind::Tcp: {
      const bool v6 = endpoint.host.find(':') != std::string::npos;
      return "tcp:" + (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" +
             std::to_string(endpoint.port);
    }
    case Endpoint::Kind::Unix:
      return "unix:" + endpoint.path;
    case Endpoint::Kind::Serial:
      return (endpoint.path.starts_with("/dev/") ? "" : "serial:") + endpoint.path +
             (endpoint.baud == kIntercomBaud ? "" : "@" + std::to_string(endpoint.baud));
  }
  return {};
}

Result<std::unique_ptr<Transport>> open_transport(const Endpoint& endpoint) {
  switch (endpoint.kind) {
    case Endpoint::Kind::Tcp:
      return connect_tcp(endpoint.host, endpoint.port);
    case Endpoint::Kind::Unix:
      return connect_unix(endpoint.path);
    case Endpoint::Kind::Serial:
      return open_serial(endpoint.path, endpoint.baud);
  }
  return Result<std::unique_ptr<Transport>>::failure("unknown kind of connection");
}

}  // namespace talovar::host
