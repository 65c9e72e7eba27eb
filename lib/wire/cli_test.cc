/*
 * Tests the CLI intercom status byte and the message check. As the cases show, the status packs
 * the type into the top two bits and the payload length into the low six: 0x8B is type 2, Data,
 * with length 11, and 0xBF carries the longest length, 63.
 */
#include "wire/cli.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct StatusCase {
  CliIntercomMessageType type;
  size_t length;
  uint8_t status;
};

TEST(CliWireStatus, PacksAndSplitsTheDocumentedBytes) {
  const StatusCase cases[] = {
      {CliIntercomMessageTypeSpawn, 0, 0x00},
      {CliIntercomMessageTypeDisconnect, 0, 0x40},
      {CliIntercomMessageTypeData, 0, 0x80},
      {CliIntercomMessageTypeData, 1, 0x81},
      {CliIntercomMessageTypeData, 11, 0x8B},
      {CliIntercomMessageTypeData, 63, 0xBF},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(cli_intercom_status_pack(c.type, c.length), c.status) << int{c.status};
    EXPECT_EQ(cli_intercom_status_type(c.status), c.type) << int{c.status};
    EXPECT_EQ(cli_intercom_status_length(c.status), c.length) << int{c.status};
  }
}

// 0xC0 has type 3, which no message type names; the splitters still return it so the check can
// refuse it as an invalid type.
TEST(CliWireStatus, TypeThreeIsVisibleToTheChecker) {
  EXPECT_EQ(cli_intercom_status_type(0xC0), 3);
  EXPECT_EQ(cli_intercom_status_length(0xFF), 63);
}

struct CheckCase {
  const char* what;
  std::vector<uint8_t> message;
  CliIntercomMessageCheck expected;
};

TEST(CliWireCheck, AcceptsWellFormedAndNamesEachFault) {
  // A status of 0xBF, Data with length 63, followed by 63 bytes: 64 in all.
  std::vector<uint8_t> full_data(64, 'x');
  full_data[0] = 0xBF;
  // A bare spawn with a trailing byte is a size mismatch, since its length 0 does not cover that
  // byte; a spawn whose length does match its byte is refused instead for carrying a payload at
  // all. Type 3 is refused even with nothing after it.
  const CheckCase cases[] = {
      {"spawn", {0x00}, CliIntercomMessageCheckOk},
      {"disconnect", {0x40}, CliIntercomMessageCheckOk},
      {"empty data", {0x80}, CliIntercomMessageCheckOk},
      {"two data bytes", {0x82, 'h', 'i'}, CliIntercomMessageCheckOk},
      {"63 data bytes", full_data, CliIntercomMessageCheckOk},
      {"nothing", {}, CliIntercomMessageCheckEmpty},
      {"length above size", {0x85, 'a', 'b'}, CliIntercomMessageCheckSizeMismatch},
      {"size above length", {0x81, 'a', 'b'}, CliIntercomMessageCheckSizeMismatch},
      {"spawn with a trailing byte", {0x00, 'x'}, CliIntercomMessageCheckSizeMismatch},
      {"spawn with a length", {0x01, 'x'}, CliIntercomMessageCheckUnexpectedPayload},
      {"disconnect with a length", {0x41, 'x'}, CliIntercomMessageCheckUnexpectedPayload},
      {"type 3", {0xC1, 'x'}, CliIntercomMessageCheckInvalidType},
      {"type 3 without payload", {0xC0}, CliIntercomMessageCheckInvalidType},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(cli_intercom_message_check(c.message.data(), c.message.size()), c.expected)
        << c.what;
  }
}

}  // namespace
