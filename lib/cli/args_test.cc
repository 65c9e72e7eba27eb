/*
 * Table-driven tests of the argument readers, each run on a booted CLI device. Every case checks
 * the result, the value or word read, and what is left of the arguments. Outputs are preset to a
 * sentinel (-1 or "unchanged"), so a failed read must leave them as they were.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

// Copies the string's text so it compares as std::string.
std::string Text(const QuorString* string) { return quor_string_get_cstr(string); }

struct IntCase {
  const char* args;
  bool ok;
  int value;
  // What must remain of the arguments after the call.
  const char* rest;
};

TEST(ArgsTest, ReadIntAndTrim) {
  // Static, so the captureless body passed to Boot can reach the table.
  static const std::vector<IntCase> cases = {
      {"42", true, 42, ""},
      {"-7 rest", true, -7, "rest"},
      {"5 \t more words \r\n", true, 5, "more words"},
      {"12abc tail", true, 12, "tail"},  // digits then letters: the value of the digits
      {" 5", false, 0, " 5"},            // a leading space leaves the first word empty
      {"", false, 0, ""},
      {"abc 5", false, 0, "abc 5"},
      {"2147483648", false, 0, "2147483648"},  // beyond 32 bits
  };
  cli_test::Boot([] {
    for (const IntCase& c : cases) {
      QuorString* args = quor_string_alloc_set_str(c.args);
      // The sentinel shows that a failed read never writes `value`.
      int value = -1;
      EXPECT_EQ(args_read_int_and_trim(args, &value), c.ok) << c.args;
      EXPECT_EQ(value, c.ok ? c.value : -1) << c.args;
      // On failure the arguments must be untouched; on success only the rest after the trim
      // remains.
      EXPECT_EQ(Text(args), c.rest) << c.args;
      quor_string_free(args);
    }
  });
  cli_test::RunToEnd();
}

struct StringCase {
  const char* args;
  bool ok;
  const char* word;
  const char* rest;
};

TEST(ArgsTest, ReadStringAndTrim) {
  static const std::vector<StringCase> cases = {
      {"alpha beta gamma", true, "alpha", "beta gamma"},
      {"single", true, "single", ""},
      {"first   \r\n", true, "first", ""},
      {" lead", false, "unchanged", " lead"},
      {"", false, "unchanged", ""},
  };
  cli_test::Boot([] {
    for (const StringCase& c : cases) {
      QuorString* args = quor_string_alloc_set_str(c.args);
      QuorString* word = quor_string_alloc_set_str("unchanged");
      EXPECT_EQ(args_read_string_and_trim(args, word), c.ok) << c.args;
      EXPECT_EQ(Text(word), c.word) << c.args;
      EXPECT_EQ(Text(args), c.rest) << c.args;
      quor_string_free(word);
      quor_string_free(args);
    }
  });
  cli_test::RunToEnd();
}

struct HexCase {
  const char* args;
  size_t count;
  bool ok;
  std::vector<uint8_t> bytes;
};

TEST(ArgsTest, ReadHexBytesLeavesTheArgumentsAsTheyWere) {
  // "0a1B rest" has a 4-character first word for 2 bytes, and mixed case decodes; "ff" with a
  // count of 0 fails on length alone, while "" with 0 succeeds without decoding.
  static const std::vector<HexCase> cases = {
      {"0a1B rest", 2, true, {0x0a, 0x1b}},
      {"0a1", 2, false, {}},      // 3 characters for 2 bytes
      {"0a1bc", 2, false, {}},    // too long
      {"0x1b", 2, false, {}},     // not hexadecimal
      {"", 0, true, {}},
      {"ff", 0, false, {}},
  };
  cli_test::Boot([] {
    for (const HexCase& c : cases) {
      QuorString* args = quor_string_alloc_set_str(c.args);
      // Room for the largest count in the table.
      uint8_t bytes[4] = {};
      EXPECT_EQ(args_read_hex_bytes(args, bytes, c.count), c.ok) << c.args;
      if (c.ok) {
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.count), c.bytes) << c.args;
      }
      // Whatever the outcome, the hex reader leaves the argument text as it was.
      EXPECT_EQ(Text(args), c.args);
      quor_string_free(args);
    }
  });
  cli_test::RunToEnd();
}

}  // namespace
