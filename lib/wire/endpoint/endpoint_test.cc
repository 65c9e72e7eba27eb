/*
 * Runs each endpoint text through parse_endpoint for both listening and connecting, and compares
 * the result with an expected endpoint or a phrase of the refusal. It also checks that every
 * accepted endpoint prints through to_string as text that parses back to the same endpoint. The
 * expected endpoints are built directly by small helpers, not by parsing.
 */
#include "wire/endpoint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace wire {
namespace {

using Kind = Endpoint::Kind;
using Use = EndpointUse;

Endpoint tcp(std::string host, std::uint16_t port) {
  Endpoint e;
  e.kind = Kind::Tcp;
  e.host = std::move(host);
  e.port = port;
  return e;
}

// The default baud is the one Endpoint itself starts with, so a path given without '@' compares
// equal.
Endpoint at_path(Kind kind, std::string path, std::uint32_t baud = IntercomLinkBaudRate) {
  Endpoint e;
  e.kind = kind;
  e.path = std::move(path);
  e.baud = baud;
  return e;
}

Endpoint pty() {
  Endpoint e;
  e.kind = Kind::Pty;
  return e;
}

// The cases expect 5 + 102 bytes to be the longest path parse_unix accepts, and one more byte to
// be refused.
const std::string kLongestSocketPath = "/tmp/" + std::string(102, 'p');  // 107 bytes

struct Case {
  const char* text;
  // What each end makes of it: the endpoint, or a phrase of the reason for refusing.
  std::optional<Endpoint> listen;
  const char* listen_refusal;
  std::optional<Endpoint> connect;
  const char* connect_refusal;
};

TEST(WireEndpoint, ListenerAndConnectorAgreeExceptWhereTheirUsesDiffer) {
  const std::string too_long = "unix:" + kLongestSocketPath + "x";
  const std::string longest = "unix:" + kLongestSocketPath;
  // The listener refuses serial forms and unknown texts alike with the message that lists its
  // forms, matched here by its tail "or pty". "/dev/ttyUSB0@0" fails because the baud rate must be
  // at least 1.
  const Case cases[] = {
      {"tcp:127.0.0.1:7917", tcp("127.0.0.1", 7917), "", tcp("127.0.0.1", 7917), ""},
      {"tcp:localhost:5555", tcp("localhost", 5555), "", tcp("localhost", 5555), ""},
      {"tcp:[::1]:65535", tcp("::1", 65535), "", tcp("::1", 65535), ""},
      // Port 0: the listener lets the system pick a free port; nobody can connect to it.
      {"tcp:127.0.0.1:0", tcp("127.0.0.1", 0), "", std::nullopt, "from 1 to 65535"},
      {"tcp:localhost:65536", std::nullopt, "from 0 to 65535", std::nullopt, "from 1 to 65535"},
      {"tcp:localhost:55x", std::nullopt, "from 0 to 65535", std::nullopt, "from 1 to 65535"},
      {"tcp:localhost:", std::nullopt, "from 0 to 65535", std::nullopt, "from 1 to 65535"},
      {"tcp:localhost:-1", std::nullopt, "from 0 to 65535", std::nullopt, "from 1 to 65535"},
      {"tcp:localhost", std::nullopt, "no port", std::nullopt, "no port"},
      {"tcp:4000", std::nullopt, "no port", std::nullopt, "no port"},
      {"tcp::4000", std::nullopt, "no host", std::nullopt, "no host"},
      {"tcp:[]:4000", std::nullopt, "no host", std::nullopt, "no host"},
      {"unix:/tmp/x.sock", at_path(Kind::Unix, "/tmp/x.sock"), "",
       at_path(Kind::Unix, "/tmp/x.sock"), ""},
      {longest.c_str(), at_path(Kind::Unix, kLongestSocketPath), "",
       at_path(Kind::Unix, kLongestSocketPath), ""},
      {too_long.c_str(), std::nullopt, "longer than 107", std::nullopt, "longer than 107"},
      {"unix:", std::nullopt, "no socket path", std::nullopt, "no socket path"},
      // Only the simulator makes a pseudo-terminal; the host opens its path as a serial port.
      {"pty", pty(), "", std::nullopt, "/dev/pts"},
      {"/dev/pts/7", std::nullopt, "expected tcp:HOST:PORT, unix:PATH or pty",
       at_path(Kind::Serial, "/dev/pts/7"), ""},
      {"/dev/ttyACM1@921600", std::nullopt, "or pty", at_path(Kind::Serial, "/dev/ttyACM1", 921600),
       ""},
      {"serial:/tmp/pty7", std::nullopt, "or pty", at_path(Kind::Serial, "/tmp/pty7"), ""},
      {"serial:/dev/ttyS0", std::nullopt, "or pty", at_path(Kind::Serial, "/dev/ttyS0"), ""},
      {"/dev/ttyUSB0@fast", std::nullopt, "or pty", std::nullopt, "baud rate"},
      {"/dev/ttyUSB0@0", std::nullopt, "or pty", std::nullopt, "baud rate"},
      {"serial:@9600", std::nullopt, "or pty", std::nullopt, "no device path"},
      {"", std::nullopt, "or pty", std::nullopt, "such as /dev/ttyUSB0"},
      {"localhost:5555", std::nullopt, "or pty", std::nullopt, "such as /dev/ttyUSB0"},
      // Endpoints that print back only with their brackets or their baud rate kept.
      {"tcp:[[x]]:1", tcp("[x]", 1), "", tcp("[x]", 1), ""},
      {"serial:/tmp/a@1@11250000", std::nullopt, "or pty", at_path(Kind::Serial, "/tmp/a@1"), ""},
  };
  for (const Case& c : cases) {
    for (const Use use : {Use::Listen, Use::Connect}) {
      const bool listen = use == Use::Listen;
      SCOPED_TRACE(std::string(c.text) + (listen ? " (listen)" : " (connect)"));
      const std::optional<Endpoint>& expected = listen ? c.listen : c.connect;
      // Preset so that the check below shows parse_endpoint clears it on success.
      std::string error = "stale";
      const auto parsed = parse_endpoint(c.text, use, error);
      EXPECT_EQ(parsed, expected);
      if (expected) {
        EXPECT_EQ(error, "");
        // Every endpoint prints as a text that names it again.
        std::string again;
        // The printed text must parse, for the same use, to the endpoint first parsed; the last
        // two cases need the brackets and the baud rate that to_string keeps.
        EXPECT_EQ(parse_endpoint(to_string(*parsed), use, again), parsed) << to_string(*parsed);
      } else {
        // Matched as a substring, because the reason is a phrase inside a longer message.
        EXPECT_NE(error.find(listen ? c.listen_refusal : c.connect_refusal), std::string::npos)
            << error;
      }
    }
  }
}

}  // namespace
}  // namespace wire
