/*
 * Checks that every kind of endpoint text parses to the expected Endpoint and prints back
 * unchanged. It also checks that malformed texts fail with a reason that quotes them, and that
 * opening an absent socket or port fails with an error naming it.
 */
#include "host/endpoint.h"

#include <gtest/gtest.h>

namespace talovar::host {
namespace {

Endpoint tcp(std::string host, std::uint16_t port) {
  Endpoint e;
  e.kind = Endpoint::Kind::Tcp;
  e.host = std::move(host);
  e.port = port;
  return e;
}

// baud defaults to kIntercomBaud, so cases written without @BAUD compare equal only if parsing
// fills in that same rate.
Endpoint at_path(Endpoint::Kind kind, std::string path, std::uint32_t baud = kIntercomBaud) {
  Endpoint e;
  e.kind = kind;
  e.path = std::move(path);
  e.baud = baud;
  return e;
}

TEST(Endpoint, ParsesEveryKindAndPrintsItBack) {
  const struct {
    const char* text;
    Endpoint endpoint;
  } cases[] = {
      {"tcp:localhost:5555", tcp("localhost", 5555)},
      {"tcp:[::1]:65535", tcp("::1", 65535)},
      {"unix:/tmp/talovar.sock", at_path(Endpoint::Kind::Unix, "/tmp/talovar.sock")},
      {"/dev/ttyUSB0", at_path(Endpoint::Kind::Serial, "/dev/ttyUSB0")},
      {"/dev/ttyACM1@921600", at_path(Endpoint::Kind::Serial, "/dev/ttyACM1", 921600)},
      {"serial:/tmp/pty7", at_path(Endpoint::Kind::Serial, "/tmp/pty7")},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_endpoint(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.endpoint) << c.text;
    // Round trip: to_string must give back the exact text, so each case is written the way
    // to_string prints it, e.g. tcp:[::1]:65535 for the host ::1.
    EXPECT_EQ(to_string(*parsed), c.text);
  }
}

TEST(Endpoint, RejectsMalformedTextsWithAReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "expected tcp:HOST:PORT"},
      {"localhost:5555", "expected tcp:HOST:PORT"},
      {"tcp:localhost", "no port"},
      {"tcp::5555", "no host"},
      {"tcp:localhost:0", "from 1 to 65535"},
      {"tcp:localhost:65536", "from 1 to 65535"},
      {"tcp:localhost:55x", "from 1 to 65535"},
      {"unix:", "no socket path"},
      {"/dev/ttyUSB0@fast", "baud rate"},
      {"serial:@9600", "no device path"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_endpoint(c.text);
    EXPECT_FALSE(parsed) << c.text;
    // Each error must contain both the reason fragment and the original text in double quotes, as
    // parse_endpoint builds it.
    EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << c.text << ": " << parsed.error();
    EXPECT_NE(parsed.error().find(std::string("\"") + c.text + "\""), std::string::npos);
  }
}

TEST(Endpoint, OpeningWhatIsNotThereSaysWhy) {
  // Paths under /nonexistent cannot exist, so both opens fail; the errors must name what was
  // opened, the Unix socket in its unix: form.
  const auto missing = open_transport(at_path(Endpoint::Kind::Unix, "/nonexistent/talovar.sock"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("unix:/nonexistent/talovar.sock"), std::string::npos)
      << missing.error();
  const auto no_port = open_transport(at_path(Endpoint::Kind::Serial, "/dev/nonexistent-tty"));
  ASSERT_FALSE(no_port);
  EXPECT_NE(no_port.error().find("/dev/nonexistent-tty"), std::string::npos) << no_port.error();
}

}  // namespace
}  // namespace talovar::host
