#include <float.h>

#include <bit>

#include "print_conversions.h"

namespace quor_print {

namespace {

// Above this magnitude `f` switches to exponential form: the whole part must fit in 32 bits.
constexpr double kFixedLimit = 1e9;
// Fraction digits are computed as one 32-bit integer; further digits print as zeros.
constexpr unsigned kMaxFractionDigits = 9;
constexpr uint32_t kPowersOfTen[kMaxFractionDigits + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr unsigned kDefaultPrecision = 6;
// 2^64: `g` prints whole numbers below it as integers.
constexpr double kIntegerFormLimit = 18446744073709551616.0;
constexpr double kGeneralFixedMin = 1e-4;
constexpr double kGeneralFixedLimit = 1e6;

// The text of one conversion; characters beyond the limit are dropped.
class FloatText {
 public:
  explicit FloatText(size_t limit) : limit_(limit) {}

  void push(char c) {
    if (length_ < limit_) data_[length_++] = c;
  }
  void push_repeated(char c, size_t count) {
    for (size_t i = 0; i < count && length_ < limit_; ++i) push(c);
  }
  void push_unsigned(uint64_t value, unsigned min_digits) {
    char reversed[20];
    unsigned count = 0;
    do {
      reversed[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    push_repeated('0', min_digits > count ? min_digits - count : 0);
    while (count > 0) push(reversed[--count]);
  }

  size_t limit() const { return limit_; }
  void set_limit(size_t limit) { limit_ = limit; }
  const char* data() const { return data_; }
  size_t length() const { return length_; }

 private:
  char data_[kWorkBufferSize];
  size_t length_ = 0;
  size_t limit_;
};

struct RoundedDecimal {
  uint32_t whole;
  uint32_t fraction;  // exactly `digits` decimal digits, leading zeros implied
};

// Rounds a non-negative value below 2^32 - 1 to `digits` (at most 9) fraction digits.
RoundedDecimal round_decimal(double value, unsigned digits) {
  RoundedDecimal result{static_cast<uint32_t>(value), 0};
  const double scaled = (value - result.whole) * kPowersOfTen[digits];
  result.fraction = static_cast<uint32_t>(scaled);
  const double remainder = scaled - result.fraction;
  bool round_up = remainder > 0.5;
  if (remainder == 0.5) {
    if (digits == 0) {
      round_up = (result.whole & 1u) != 0;  // to the even neighbour
    } else {
      const uint32_t last_digit = result.fraction % 10;
      round_up = last_digit % 2 == 1 || last_digit == 0;
    }
  }
  if (round_up && ++result.fraction == kPowersOfTen[digits]) {
    result.fraction = 0;
    ++result.whole;
  }
  return result;
}

void append_decimal(FloatText& text, RoundedDecimal decimal, unsigned digits, unsigned precision,
                    bool keep_point) {
  text.push_unsigned(decimal.whole, 1);
  if (precision == 0 && !keep_point) return;
  text.push('.');
  if (digits > 0) text.push_unsigned(decimal.fraction, digits);
  text.push_repeated('0', precision - digits);
}

void append_fixed(FloatText& text, double magnitude, unsigned precision, bool keep_point) {
  const unsigned digits = precision < kMaxFractionDigits ? precision : kMaxFractionDigits;
  append_decimal(text, round_decimal(magnitude, digits), digits, precision, keep_point);
}

// 10^n for n up to 308, by squaring.
double power_of_ten(unsigned n) {
  static constexpr double kSquares[] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
  double result = 1.0;
  for (unsigned bit = 0; n != 0; ++bit, n >>= 1) {
    if ((n & 1u) != 0) result *= kSquares[bit];
  }
  return result;
}

// value * 10^exponent; tiny values are raised in steps so the power itself never overflows.
double scale_by_power_of_ten(double value, int exponent) {
  if (exponent < 0) return value / power_of_ten(static_cast<unsigned>(-exponent));
  while (exponent > 300) {
    value *= 1e300;
    exponent -= 300;
  }
  return value * power_of_ten(static_cast<unsigned>(exponent));
}

// Splits a finite positive value into a mantissa in [1, 10) and a power of ten.
int split_exponent(double value, double* mantissa) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int binary_exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  // binary_exponent * log10(2); off by a little for subnormals, which the loops below fix.
  int exponent = binary_exponent * 30103 / 100000;
  double scaled = scale_by_power_of_ten(value, -exponent);
  while (scaled >= 10.0) {
    scaled /= 10.0;
    ++exponent;
  }
  while (scaled < 1.0) {
    scaled *= 10.0;
    --exponent;
  }
  *mantissa = scaled;
  return exponent;
}

void append_exponential(FloatText& text, double magnitude, unsigned precision, bool uppercase,
                        bool keep_point) {
  double mantissa = 0.0;
  int exponent = 0;
  if (magnitude != 0.0) exponent = split_exponent(magnitude, &mantissa);

  const unsigned digits = precision < kMaxFractionDigits ? precision : kMaxFractionDigits;
  RoundedDecimal decimal = round_decimal(mantissa, digits);
  if (decimal.whole >= 10) {
    // 9.99... rounded up to 10.00...: the carry already cleared the fraction.
    decimal.whole = 1;
    ++exponent;
  }

  char suffix[5];
  size_t suffix_length = 0;
  suffix[suffix_length++] = uppercase ? 'E' : 'e';
  suffix[suffix_length++] = exponent < 0 ? '-' : '+';
  const unsigned exponent_magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (exponent_magnitude >= 100) {
    suffix[suffix_length++] = static_cast<char>('0' + exponent_magnitude / 100);
  }
  suffix[suffix_length++] = static_cast<char>('0' + exponent_magnitude / 10 % 10);
  suffix[suffix_length++] = static_cast<char>('0' + exponent_magnitude % 10);

  // A long precision gives way to the exponent, never the other way round.
  const size_t limit = text.limit();
  text.set_limit(limit - suffix_length);
  append_decimal(text, decimal, digits, precision, keep_point);
  text.set_limit(limit);
  for (size_t i = 0; i < suffix_length; ++i) text.push(suffix[i]);
}

void append_general(FloatText& text, double magnitude, unsigned precision, bool uppercase,
                    bool keep_point) {
  if (magnitude < kIntegerFormLimit) {
    const uint64_t whole = static_cast<uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      text.push_unsigned(whole, 1);
      return;
    }
  }
  if (magnitude >= kGeneralFixedMin && magnitude < kGeneralFixedLimit) {
    double mantissa = 0.0;
    const int exponent = split_exponent(magnitude, &mantissa);
    // The precision counts significant digits here, so the digits before the point and the
    // zeros right after it come out of it.
    const int significant = precision == 0 ? 1 : static_cast<int>(precision);
    const int fraction_digits = significant - 1 - exponent;
    append_fixed(text, magnitude, fraction_digits > 0 ? static_cast<unsigned>(fraction_digits) : 0,
                 keep_point);
    return;
  }
  append_exponential(text, magnitude, precision, uppercase, keep_point);
}

}  // namespace

void format_float(Output& out, const FormatSpec& spec, double value) {
  const char conversion = spec.conversion;
  const bool uppercase = conversion == 'F' || conversion == 'E' || conversion == 'G';

  if (value != value) {
    emit_field(out, spec, nullptr, 0, "nan", 3, false);
    return;
  }

  const bool negative = value < 0.0;
  char sign = '\0';
  if (negative) {
    sign = '-';
  } else if (spec.plus) {
    sign = '+';
  } else if (spec.space) {
    sign = ' ';
  }
  const size_t sign_length = sign != '\0' ? 1 : 0;
  const double magnitude = negative ? -value : value;

  if (magnitude > DBL_MAX) {
    emit_field(out, spec, &sign, sign_length, "inf", 3, false);
    return;
  }

  // Beyond the work area every precision looks the same, so this bound changes no output.
  unsigned precision = kDefaultPrecision;
  if (spec.precision >= 0) {
    precision = spec.precision < static_cast<int>(kWorkBufferSize)
                    ? static_cast<unsigned>(spec.precision)
                    : static_cast<unsigned>(kWorkBufferSize);
  }

  FloatText text(kWorkBufferSize - sign_length);
  if (conversion == 'e' || conversion == 'E') {
    append_exponential(text, magnitude, precision, uppercase, spec.alternate);
  } else if (conversion == 'g' || conversion == 'G') {
    append_general(text, magnitude, precision, uppercase, spec.alternate);
  } else if (magnitude > kFixedLimit) {
    append_exponential(text, magnitude, precision, uppercase, spec.alternate);
  } else {
    append_fixed(text, magnitude, precision, spec.alternate);
  }
  emit_field(out, spec, &sign, sign_length, text.data(), text.length(), true);
}

}  // namespace quor_print
