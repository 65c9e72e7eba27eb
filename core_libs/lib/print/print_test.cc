#include "print/print.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One call of the formatter: the format and its arguments are bound into `print`.
struct Case {
  std::string format;
  std::string expected;
  std::function<int(char*, size_t)> print;
};

template <typename... Args>
Case row(const char* expected, const char* format, Args... args) {
  return {format, expected,
          [=](char* buffer, size_t size) { return snprintf_(buffer, size, format, args...); }};
}

// Checks the full output, that counting alone gives the same length, and that a buffer of
// about half the size keeps the beginning of the same text.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("format \"" + c.format + "\" expecting \"" + c.expected + "\"");
    const int expected_length = static_cast<int>(c.expected.size());

    char buffer[128];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(expected_length, c.print(buffer, sizeof(buffer)));
    EXPECT_EQ(c.expected, buffer);

    EXPECT_EQ(expected_length, c.print(nullptr, 0));

    const size_t kept = c.expected.size() / 2;
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(expected_length, c.print(buffer, kept + 1));
    EXPECT_EQ(c.expected.substr(0, kept), buffer);
  }
}

TEST(PrintTest, Decimal) {
  expect_cases({
      row("0", "%d", 0),
      row("-42", "%d", -42),
      row("42", "%i", 42),
      row("-2147483648", "%d", INT32_MIN),
      row("4294967295", "%u", UINT32_MAX),
      row("4294967295", "%u", -1),
      row("a42b", "a%db", 42),
  });
}

TEST(PrintTest, IntegerFlagsWidthAndPrecision) {
  expect_cases({
      row("   42", "%5d", 42),
      row("42   |", "%-5d|", 42),
      row("-0042", "%05d", -42),
      row("42   |", "%-05d|", 42),  // left-justify wins over zero fill
      row("+42", "%+d", 42),
      row(" 42", "% d", 42),
      row("+42", "%+ d", 42),
      row("-42", "% d", -42),
      row("+0042", "%+05d", 42),
      // '+' and ' ' only apply to signed decimal.
      row("42", "%+u", 42u),
      row("42", "% u", 42u),
      row("ff", "%+x", 255u),
      row("-005", "%.3d", -5),
      row("     005", "%08.3d", 5),  // a precision cancels zero fill
      row("", "%.0d", 0),
      row("     ", "%5.0d", 0),
      row("1", "%.0d", 1),
      row("", "%.d", 0),  // "." alone is precision 0
  });
}

TEST(PrintTest, StarWidthAndPrecision) {
  expect_cases({
      row("   42", "%*d", 5, 42),
      row("42   |", "%*d|", -5, 42),  // negative width left-justifies
      row("007", "%.*d", 3, 7),
      row("   007", "%*.*d", 6, 3, 7),
      // A negative precision counts as precision 0.
      row("", "%.*d", -1, 0),
      row("2", "%.*f", -1, 2.5),
      row("he", "%.*s", 2, "hello"),
  });
}

TEST(PrintTest, LengthModifiers) {
  expect_cases({
      row("-1", "%hhd", 255),
      row("1", "%hhu", 257),
      row("ff", "%hhx", 0x1ff),
      row("-1", "%hd", 65535),
      row("1", "%hu", 65537),
      // `long` is 32 bits on the device; a wider host long keeps its low 32 bits.
      row("-5", "%ld", -5L),
      row("4294967295", "%lu", static_cast<long>(0x1FFFFFFFFLL)),
      row("23456789", "%lx", static_cast<long>(0x123456789LL)),
      row("-9223372036854775808", "%lld", INT64_MIN),
      row("18446744073709551615", "%llu", UINT64_MAX),
      row("123456789abcdef0", "%llx", 0x123456789abcdef0ULL),
      row("-1", "%jd", static_cast<intmax_t>(-1)),
      row("1099511627776", "%ju", static_cast<uintmax_t>(1) << 40),
      // `size_t` and `ptrdiff_t` are 32 bits on the device as well.
      row("5", "%zu", static_cast<size_t>(0x100000005ULL)),
      row("-1", "%zd", static_cast<size_t>(-1)),
      row("-7", "%td", static_cast<ptrdiff_t>(-7)),
      row("4294967295", "%tu", static_cast<ptrdiff_t>(-1)),
  });
}

TEST(PrintTest, RadixConversionsAndAlternateForm) {
  expect_cases({
      row("ff", "%x", 255u),
      row("FF", "%X", 255u),
      row("10", "%o", 8u),
      row("101", "%b", 5u),
      row("0", "%b", 0u),
      row("0xff", "%#x", 255u),
      row("0XFF", "%#X", 255u),
      row("0b101", "%#b", 5u),
      row("010", "%#o", 8u),
      row("010", "%#.3o", 8u),
      // Zero gets no prefix: a lone 0 digit.
      row("0", "%#x", 0u),
      row("0", "%#b", 0u),
      row("0", "%#o", 0u),
      row("0x0000ff", "%#08x", 255u),
      row("0xff    |", "%#-8x|", 255u),
      row("    0x00ff", "%#10.4x", 255u),
  });
}

TEST(PrintTest, CharactersStringsPointersAndOthers) {
  static const char kUnterminated[3] = {'a', 'b', 'c'};
  expect_cases({
      row("A", "%c", 'A'),
      row("  A", "%3c", 'A'),
      row("A  |", "%-3c|", 'A'),
      row("hello", "%s", "hello"),
      row("he", "%.2s", "hello"),
      row("  hello", "%7s", "hello"),
      row("hello  |", "%-7s|", "hello"),
      row("(null)", "%s", static_cast<const char*>(nullptr)),
      row("abc", "%.3s", kUnterminated),
      row("00001234", "%p", reinterpret_cast<void*>(0x1234)),
      row("00000000", "%p", static_cast<void*>(nullptr)),
      row("DEADBEEF", "%p", reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEADBEEFu))),
      // Wider host pointers print their low 32 bits, as long as the device's.
      row("ABCDEF01", "%p",
          reinterpret_cast<void*>(static_cast<uintptr_t>(0x12345678ABCDEF01ULL))),
      row("  0000ABCD", "%10p", reinterpret_cast<void*>(0xABCD)),
      row("100%", "100%%"),
      // Unknown conversions print as themselves; a format cut inside a conversion ends there.
      row("y", "%y"),
      row("y", "%5y"),
      row("n", "%n"),
      row("abc", "abc%"),
      row("x", "x%l"),
  });
}

TEST(PrintTest, FixedNotation) {
  expect_cases({
      row("0.000000", "%f", 0.0),
      row("3.141593", "%f", 3.14159265),
      row("2.000", "%.3f", 2.0),
      row("-1.500000", "%f", -1.5),
      row("+1.0", "%+.1f", 1.0),
      row(" 1.0", "% .1f", 1.0),
      row("  -1.500", "%8.3f", -1.5),
      row("-1.500  |", "%-8.3f|", -1.5),
      row("-001.500", "%08.3f", -1.5),
      row("+0003.50", "%+08.2f", 3.5),
      row("3.", "%#.0f", 3.0),
      row("1.0", "%.1f", 0.96),  // carries into the whole part
      row("10.00", "%.2f", 9.999),
      row("1000000000.000000", "%f", 1e9),
      row("1.500000", "%F", 1.5),
      // Fraction digits beyond the 9th print as 0.
      row("0.333333333000", "%.12f", 1.0 / 3.0),
      row("0.1234567890", "%.10f", 0.1234567891234),
  });
}

// A remainder of exactly one half: with fraction digits, the last digit goes up when it is odd
// or zero; with none, the whole part goes to the even neighbour.
TEST(PrintTest, ExactHalfRounding) {
  expect_cases({
      row("0.2", "%.1f", 0.25),      // last digit 2: kept
      row("0.8", "%.1f", 0.75),      // last digit 7: up
      row("0.12", "%.2f", 0.125),    // 12.5 -> 2: kept
      row("0.38", "%.2f", 0.375),    // 37.5 -> 7: up
      row("0.062", "%.3f", 0.0625),  // 62.5 -> 2: kept
      row("0.188", "%.3f", 0.1875),  // 187.5 -> 7: up
      row("-1.2", "%.1f", -1.25),
      // 0.05 * 10 and 0.105 * 100 come out as exact halves; last digit 0: up.
      row("0.1", "%.1f", 0.05),
      row("0.11", "%.2f", 0.105),
      row("0", "%.0f", 0.5),
      row("2", "%.0f", 1.5),
      row("2", "%.0f", 2.5),
      row("4", "%.0f", 3.5),
      row("4", "%.0f", 4.5),
      row("3", "%.0f", 2.7),
      row("2", "%.0f", 2.4),
  });
}

TEST(PrintTest, ExponentialNotation) {
  expect_cases({
      row("0.000000e+00", "%e", 0.0),
      row("1.234568e+04", "%e", 12345.678),
      row("1.234568E+04", "%E", 12345.678),
      row("-1.500000e+00", "%e", -1.5),
      row("1.00e-05", "%.2e", 1e-5),
      row("1.230e-04", "%.3e", 0.000123),
      row("1.000000e+100", "%e", 1e100),
      row("1.000000e-100", "%e", 1e-100),
      row("1.797693e+308", "%e", DBL_MAX),
      row("4.940656e-324", "%e", 4.9406564584124654e-324),  // smallest subnormal
      row("8e+00", "%.0e", 8.5),
      row("1e+01", "%.0e", 9.5),  // rounding up carries into the exponent
      row("1.00e+01", "%.2e", 9.999),
      row("   1.500e+03", "%12.3e", 1500.0),
      row("2.e+00", "%#.0e", 2.0),
      // `f` above 1e9 switches to exponential form.
      row("1.000000e+10", "%f", 1e10),
      row("1.000000E+10", "%F", 1e10),
      row("-2.50e+12", "%.2f", -2.5e12),
      row("1.000000e+09", "%f", 1000000000.5),
  });
}

TEST(PrintTest, GeneralNotation) {
  expect_cases({
      // Whole numbers below 2^64 print as integers.
      row("100", "%g", 100.0),
      row("0", "%g", 0.0),
      row("-3", "%g", -3.0),
      row("+100", "%+g", 100.0),
      row("12345", "%.2g", 12345.0),
      row("1000000000000000", "%g", 1e15),
      row("18446744073709549568", "%g", 18446744073709549568.0),
      row("1.844674e+19", "%g", 18446744073709551616.0),
      // Fixed from 0.0001 up to 1e6, the precision counting significant digits; trailing
      // zeros stay.
      row("1.50000", "%g", 1.5),
      row("0.500000", "%g", 0.5),
      row("0.000123400", "%g", 0.0001234),
      row("3.14", "%.3g", 3.14159),
      row("0.5", "%.0g", 0.5),
      row("123456", "%g", 123456.5),
      row("1000000", "%g", 999999.5),
      // Exponential otherwise, the precision counting fraction digits.
      row("1.000000e-05", "%g", 0.00001),
      row("1.000000E-05", "%G", 0.00001),
      row("1.500000e+06", "%g", 1500000.25),
      row("1.5e-07", "%.1g", 1.5e-7),
  });
}

TEST(PrintTest, NotANumberAndInfinity) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  expect_cases({
      row("nan", "%f", nan),
      row("nan", "%F", nan),
      row("nan", "%e", nan),
      row("nan", "%g", nan),
      row("nan", "%+f", nan),
      row("inf", "%f", inf),
      row("-inf", "%f", -inf),
      row("+inf", "%+f", inf),
      row("inf", "%E", inf),
      row("-inf", "%G", -inf),
      row("  nan", "%5f", nan),
      row("  inf", "%05f", inf),  // never zero-filled
      row("-inf  |", "%-6e|", -inf),
  });
}

TEST(PrintTest, WorkBufferLimits) {
  const std::string zeros(31, '0');
  expect_cases({
      // At most 32 digits from an integer conversion, and a width is still honoured.
      row((zeros + "7").c_str(), "%.40d", 7),
      row((std::string(39, ' ') + "7").c_str(), "%40d", 7),
      row((zeros + "1").c_str(), "%llb", (1ULL << 40) | 1),
      // At most 32 characters from a float conversion, sign included; the exponent is kept.
      row(("1.500000000" + std::string(21, '0')).c_str(), "%.40f", 1.5),
      row(("-1.500000000" + std::string(20, '0')).c_str(), "%.40f", -1.5),
      row(("1.000000000" + std::string(17, '0') + "e+00").c_str(), "%.40e", 1.0),
      row(("  " + std::string("1.") + std::string(30, '0')).c_str(), "%34.40f", 1.0),
  });
}

TEST(PrintTest, TruncationKeepsTheFullLength) {
  struct Truncation {
    size_t size;
    const char* stored;
  };
  for (const Truncation& t : {Truncation{4, "123"}, Truncation{5, "1234"},
                              Truncation{6, "12345"}, Truncation{1, ""}}) {
    SCOPED_TRACE(t.size);
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(5, snprintf_(buffer, t.size, "%d", 12345));
    EXPECT_STREQ(t.stored, buffer);
    EXPECT_EQ('#', buffer[t.size]);  // nothing written past the given size
  }
}

TEST(PrintTest, EmptyOrMissingBufferOnlyCounts) {
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(5, snprintf_(buffer, 0, "%d", 12345));
  EXPECT_EQ('#', buffer[0]);
  EXPECT_EQ(5, snprintf_(nullptr, 16, "%d", 12345));
  EXPECT_EQ(0, snprintf_(buffer, sizeof(buffer), ""));
  EXPECT_STREQ("", buffer);
}

TEST(PrintTest, CallbackReceivesEveryCharacterInOrder) {
  std::string received;
  const auto collect = [](char character, void* context) {
    static_cast<std::string*>(context)->push_back(character);
  };
  // A %c of 0 is a character like any other, and no terminator follows.
  EXPECT_EQ(5, fctprintf_(collect, &received, "%s=%d%c", "x", 42, '\0'));
  EXPECT_EQ(std::string("x=42\0", 5), received);

  // No buffer limits apply to the callback path beyond the per-conversion work area.
  received.clear();
  EXPECT_EQ(100, fctprintf_(collect, &received, "%100s", "end"));
  EXPECT_EQ(std::string(97, ' ') + "end", received);
}

}  // namespace
