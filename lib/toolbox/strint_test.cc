/*
 * Tests the strict parsers through one table. Each typed parser is wrapped in a common signature
 * that widens its result to int64, so rows for int8 through uint32 share columns for text, base,
 * expected error, value and end offset. The wrapper pre-fills the output with 99, which shows
 * whether a failing parse wrote it. A second test checks that null outputs are accepted and that
 * the common parser reports magnitude and sign separately.
 */
#include "toolbox/strint.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "firmware_test.h"

namespace {

// Every typed parser behind one shape, so one table covers them all.
using Parser = StrintParseError (*)(const char* text, char** end, int64_t* out, uint8_t base);

// Instantiated once per typed parser; each instantiation's address serves as a Parser.
template <typename T, StrintParseError (*parse)(const char*, char**, T*, uint8_t)>
StrintParseError widened(const char* text, char** end, int64_t* out, uint8_t base) {
  T value = static_cast<T>(99);  // must survive a failed parse
  const StrintParseError error = parse(text, end, &value, base);
  *out = value;
  return error;
}

// Each constant binds the wrapper to one typed parser, so a table row names its parser by type.
constexpr Parser kInt8 = widened<int8_t, strint_to_int8>;
constexpr Parser kUint8 = widened<uint8_t, strint_to_uint8>;
constexpr Parser kUint16 = widened<uint16_t, strint_to_uint16>;
constexpr Parser kInt32 = widened<int32_t, strint_to_int32>;
constexpr Parser kUint32 = widened<uint32_t, strint_to_uint32>;

struct Case {
  Parser parse;
  const char* text;
  uint8_t base;
  StrintParseError error;
  int64_t value;  // 99 (untouched) on error
  int end;        // offset of `end` on success
};

// Each type's limits are probed from both sides: the largest value passes and one more overflows,
// and the same holds below zero for the signed types.
TEST(StrintTest, ParsesStrictlyWithinTheTypesRange) {
  // End offsets count from the start of the text: "  +42xyz" stops at 'x', offset 5, after two
  // spaces, a sign and two digits.
  const Case cases[] = {
      {kUint32, "  +42xyz", 10, StrintParseNoError, 42, 5},
      {kUint32, "\t\n\v\f\r 7", 10, StrintParseNoError, 7, 7},
      {kUint32, "-1", 10, StrintParseSignError, 99, 0},
      {kUint32, "+-1", 10, StrintParseSignError, 99, 0},
      {kInt32, "--1", 10, StrintParseSignError, 99, 0},
      {kUint32, "4294967295", 10, StrintParseNoError, 4294967295, 10},
      {kUint32, "4294967296", 10, StrintParseOverflowError, 99, 0},
      {kUint32, "0", 10, StrintParseNoError, 0, 1},
      {kUint32, "", 10, StrintParseAbsentError, 99, 0},
      {kUint32, "+", 10, StrintParseAbsentError, 99, 0},
      {kUint32, "x", 10, StrintParseAbsentError, 99, 0},
      {kInt8, "-128", 10, StrintParseNoError, -128, 4},
      {kInt8, "127", 10, StrintParseNoError, 127, 3},
      {kInt8, "128", 10, StrintParseOverflowError, 99, 0},
      {kInt8, "-129", 10, StrintParseOverflowError, 99, 0},
      {kUint8, "255", 10, StrintParseNoError, 255, 3},
      {kUint8, "256", 10, StrintParseOverflowError, 99, 0},
      {kUint8, "-0", 10, StrintParseSignError, 99, 0},
      {kUint16, "65535", 10, StrintParseNoError, 65535, 5},
      {kUint16, "65536", 10, StrintParseOverflowError, 99, 0},
      {kInt32, "-2147483648", 10, StrintParseNoError, INT32_MIN, 11},
      {kInt32, "2147483648", 10, StrintParseOverflowError, 99, 0},
      // The prefix picks the base when the base is 0.
      {kUint32, "0x1F", 0, StrintParseNoError, 31, 4},
      {kUint32, "0X1f", 0, StrintParseNoError, 31, 4},
      {kUint32, "0b101", 0, StrintParseNoError, 5, 5},
      {kUint32, "017", 0, StrintParseNoError, 15, 3},
      {kUint32, "09", 0, StrintParseNoError, 0, 1},  // a lone 0, then a non-octal digit
      {kUint32, "0x", 0, StrintParseAbsentError, 99, 0},
      {kInt32, "-0x10", 0, StrintParseNoError, -16, 5},
      // A given base wins, and the prefix is skipped all the same.
      {kUint32, "0b1", 16, StrintParseNoError, 1, 3},
      {kUint32, "ff", 16, StrintParseNoError, 255, 2},
      {kUint32, "z", 36, StrintParseNoError, 35, 1},
      {kUint32, "12", 2, StrintParseNoError, 1, 1},
      {kUint32, "0xFFFFFFFF0", 0, StrintParseOverflowError, 99, 0},
  };
  // The wrapper always writes `value`, either the parsed number or its untouched 99, so the value
  // column is compared on every row.
  for (const auto& c : cases) {
    int64_t value = 0;
    char* end = nullptr;
    EXPECT_EQ(c.parse(c.text, &end, &value, c.base), c.error) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    // `end` is checked only on success, because the parser leaves it as passed on every error.
    if (c.error == StrintParseNoError) {
      EXPECT_EQ(end - c.text, c.end) << c.text;
    }
  }
}

TEST(StrintTest, OutputsAreOptional) {
  // With every output null, the return value alone still reports success.
  EXPECT_EQ(strint_to_uint32("12", nullptr, nullptr, 10), StrintParseNoError);

  uint64_t magnitude = 0;
  bool negative = false;
  // With max_positive 0 and max_abs_negative 1000, only a negative value can pass; "-300" is
  // within that limit, and magnitude and sign come back separately.
  EXPECT_EQ(strint_to_uint64_internal("-300", nullptr, &magnitude, &negative, 10, 1000, 0),
            StrintParseNoError);
  EXPECT_EQ(magnitude, 300u);
  EXPECT_TRUE(negative);
}

}  // namespace
