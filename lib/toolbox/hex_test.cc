/*
 * Tests the hex parsers. A table drives hex_string_to_bytes through valid, invalid, odd-length,
 * empty and over-long input, checking the result and exactly which bytes were counted. Single
 * digits and pairs are checked with the characters just outside each digit range, and a null
 * output must end the process.
 */
#include "toolbox/hex.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"

namespace {

struct Case {
  const char* text;
  size_t capacity;
  bool result;
  std::vector<uint8_t> bytes;
};

TEST(HexTest, StringToBytesStopsAtTheFirstInvalidPair) {
  const Case cases[] = {
      {"0a1B", 8, true, {0x0A, 0x1B}},   {"0g", 8, false, {}},
      {"0a1g", 8, false, {0x0A}},        {"", 8, false, {}},
      {"abc", 8, true, {0xAB}},           // an odd last character is ignored
      {"0a1b2c", 2, true, {0x0A, 0x1B}},  // no more than fits
      {"FFff", 8, true, {0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    QuorString* text = quor_string_alloc_set_str(c.text);
    uint8_t bytes[8] = {};
    // Starts at 99 so the test shows the count is reset even when parsing fails at once.
    size_t written = 99;
    EXPECT_EQ(hex_string_to_bytes(text, bytes, c.capacity, &written), c.result) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + written), c.bytes) << c.text;
    quor_string_free(text);
  }
}

TEST(HexTest, NibblesAndBytes) {
  uint8_t value = 0x77;
  EXPECT_TRUE(hex_char_to_uint8('c', 'D', &value));
  EXPECT_EQ(value, 0xCD);
  EXPECT_FALSE(hex_char_to_uint8('G', '0', &value));
  EXPECT_FALSE(hex_char_to_uint8('0', ' ', &value));
  // Both failed calls left the earlier value in place.
  EXPECT_EQ(value, 0xCD);
  // Each is an ASCII neighbour of a digit range: '/' and ':' around the decimals, '@' and 'G'
  // around upper case, '`' and 'g' around lower case.
  for (char c : {'/', ':', '@', 'G', '`', 'g'}) {
    EXPECT_FALSE(hex_char_to_hex_nibble(c, &value)) << c;
  }
}

TEST(HexDeathTest, NibbleWithoutOutputStopsTheDevice) {
  talovar_test_log_to_stderr();
  // The test expects a failed quor_check to exit with code 3 and a message containing "quor_check
  // failed".
  EXPECT_EXIT(hex_char_to_hex_nibble('1', nullptr), testing::ExitedWithCode(3),
              "quor_check failed");
}

}  // namespace
