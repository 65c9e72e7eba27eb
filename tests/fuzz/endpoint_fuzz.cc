// Fuzz target "endpoint": the texts that name where the intercom's other end is, as people and
// scripts type them: the simulator's --intercom (wire::parse_endpoint for listening) and the host
// tool's --connect/--port (for connecting, through talovar::host::parse_endpoint). The input is
// the text.
//
// Checked: the parser neither reads out of bounds nor crashes; every refusal has a reason; every
// endpoint it gives prints (to_string) as a text that parses back to the same endpoint; what it
// gives a listener can be opened (a host, or a socket path that fits); the host library refuses
// and accepts exactly what the shared parser does; and listener and connector agree on every
// tcp: and unix: text except on port 0, which only a listener may ask for.
#include <sys/un.h>
#include <wire/endpoint.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/endpoint.h"

namespace {

using wire::Endpoint;
using wire::EndpointUse;

[[noreturn]] void finding(std::string_view text, const std::string& what) {
  std::fprintf(stderr, "\n==== fuzz finding: %s\ninput: \"%.*s\"\n", what.c_str(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

std::optional<Endpoint> parse(std::string_view text, EndpointUse use) {
  const char* who = use == EndpointUse::Listen ? "listen" : "connect";
  std::string error;
  const auto parsed = wire::parse_endpoint(text, use, error);
  if (!parsed) {
    if (error.empty()) finding(text, std::string(who) + ": refused without a reason");
    return parsed;
  }
  const std::string printed = wire::to_string(*parsed);
  std::string again_error;
  const auto again = wire::parse_endpoint(printed, use, again_error);
  if (again != parsed) {
    finding(text, std::string(who) + ": prints as \"" + printed + "\", which " +
                      (again ? "names another endpoint" : "is refused: " + again_error));
  }
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto listen = parse(text, EndpointUse::Listen);
  const auto connect = parse(text, EndpointUse::Connect);

  if (listen && listen->kind == Endpoint::Kind::Tcp && listen->host.empty()) {
    finding(text, "listen: tcp without a host");
  }
  if (listen && listen->kind == Endpoint::Kind::Unix &&
      (listen->path.empty() || listen->path.size() >= sizeof(sockaddr_un{}.sun_path))) {
    finding(text, "listen: a socket path that cannot be bound");
  }
  const auto host = talovar::host::parse_endpoint(text);
  if (bool(host) != bool(connect) || (host && *host != *connect)) {
    finding(text, "the host library and the shared parser disagree");
  }
  if (host && host.error().empty() == false) finding(text, "the host library accepted with an error");
  if (!host && host.error().empty()) finding(text, "the host library refused without a reason");
  if (text.starts_with("tcp:") || text.starts_with("unix:")) {
    const bool port_zero = listen && listen->kind == Endpoint::Kind::Tcp && listen->port == 0;
    if (port_zero ? bool(connect) : listen != connect) {
      finding(text, "listener and connector disagree");
    }
  }
  return 0;
}
