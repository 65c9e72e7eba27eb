/*
 * Checks that endpoint text either parses into the expected kind, host, port and path or is
 * refused. Each case is one ParseCase, and a refusal must also leave a reason in `error`.
 */
#include "intercom_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using sim::IntercomEndpoint;
using Kind = IntercomEndpoint::Kind;

// A socket address holds at most 107 characters of path.
const std::string kPathTooLongForASocket = "unix:/tmp/" + std::string(110, 'a');

struct ParseCase {
  std::string text;
  std::optional<IntercomEndpoint> expected;
};

class IntercomEndpointParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(IntercomEndpointParseTest, ParsesOrRefuses) {
  std::string error;
  const auto parsed = sim::parse_intercom_endpoint(GetParam().text, error);
  EXPECT_EQ(parsed, GetParam().expected) << GetParam().text;
  // This ties the error to the result: success must leave `error` empty, and every refusal must
  // fill it.
  EXPECT_EQ(error.empty(), parsed.has_value()) << error;
}

// The cases cover the port's upper bound (65535 accepted, 65536 refused), a bracketed IPv6 host,
// and an empty port, host or path. They also cover a missing port, a path too long for a socket
// address, and an unknown scheme.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, IntercomEndpointParseTest,
    testing::Values(ParseCase{"pty", IntercomEndpoint{Kind::Pty, "", 0, ""}},
                    ParseCase{"unix:/tmp/x.sock", IntercomEndpoint{Kind::Unix, "", 0, "/tmp/x.sock"}},
                    ParseCase{"tcp:127.0.0.1:0", IntercomEndpoint{Kind::Tcp, "127.0.0.1", 0, ""}},
                    ParseCase{"tcp:[::1]:65535", IntercomEndpoint{Kind::Tcp, "::1", 65535, ""}},
                    ParseCase{"tcp:localhost:65536", std::nullopt},
                    ParseCase{"tcp:localhost:", std::nullopt},
                    ParseCase{"tcp::4000", std::nullopt},
                    ParseCase{"tcp:4000", std::nullopt},
                    ParseCase{"unix:", std::nullopt},
                    ParseCase{kPathTooLongForASocket, std::nullopt},
                    ParseCase{"serial:/dev/ttyS0", std::nullopt}));

}  // namespace
