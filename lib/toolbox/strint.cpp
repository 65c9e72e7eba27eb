/*
 * Parses integers strictly. strint_to_uint64_internal skips white space, reads one sign,
 * recognises a base prefix and accumulates digits with an overflow check against the limit for
 * that sign, writing outputs only on success. Each typed wrapper calls parse_typed with its type's
 * negative and positive limits; parse_typed rebuilds a signed value from magnitude and sign and
 * narrows it to the output type.
 */
#include "toolbox/strint.h"

#include "quor/core/quor_check.h"

namespace {

// The same six characters isspace accepts in the C locale, with no dependence on the current
// locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Value of `c` as a digit (0-9, then letters for 10 to 35), or 36 for anything else.
uint8_t digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 10);
  // 36 is above every allowed base, so the digit loop's `digit < base` test stops on it; a letter
  // beyond the base, such as 'g' in base 16, stops it too.
  return 36;
}

// The magnitude never exceeds the limits passed, so the final cast is exact: for int8, "-128"
// returns magnitude 128 and negative, which becomes int64 -128 and then int8 -128.
template <typename T>
StrintParseError parse_typed(const char* str, char** end, T* out, uint8_t base,
                             uint64_t max_abs_negative, uint64_t max_positive) {
  uint64_t magnitude = 0;
  bool negative = false;
  const StrintParseError error = strint_to_uint64_internal(str, end, &magnitude, &negative, base,
                                                           max_abs_negative, max_positive);
  if (error == StrintParseNoError && out != nullptr) {
    // Every limit is within int64, so the negation cannot overflow.
    const int64_t value =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    *out = static_cast<T>(value);
  }
  return error;
}

}  // namespace

extern "C" StrintParseError strint_to_uint64_internal(const char* str, char** end,
                                                      uint64_t* abs_out, bool* negative_out,
                                                      uint8_t base, uint64_t max_abs_negative,
                                                      uint64_t max_positive) {
  quor_check(str != nullptr);
  quor_check(base == 0 || (base >= 2 && base <= 36));

  const char* p = str;
  while (is_space(*p)) ++p;

  bool negative = false;
  // Only one sign is allowed; a second sign right after it is a sign error rather than missing
  // digits, so "+-1" fails as a sign error.
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    if (*p == '+' || *p == '-') return StrintParseSignError;
    // The unsigned parsers pass 0 here, so even "-0" is refused.
    if (negative && max_abs_negative == 0) return StrintParseSignError;
  }

  uint8_t inferred_base = 10;
  bool leading_zero = false;
  // The prefix is detected and skipped whatever `base` is: with base 16, "0b1" loses its "0b" and
  // parses as 1. "0x" with no digit after it is an absent error, because its zero belongs to the
  // prefix.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    inferred_base = 16;
    p += 2;
  } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
    inferred_base = 2;
    p += 2;
  } else if (p[0] == '0') {
    inferred_base = 8;
    leading_zero = true;
    p += 1;
  }
  if (base == 0) base = inferred_base;

  // The limit depends on the sign, so int32 accepts magnitude 2147483648 only after a minus.
  const uint64_t limit = negative ? max_abs_negative : max_positive;
  uint64_t value = 0;
  bool any_digit = false;
  for (uint8_t digit = digit_value(*p); digit < base; digit = digit_value(*++p)) {
    // The digit > limit test comes first so limit - digit cannot wrap, and value > (limit - digit)
    // / base is checked before multiplying, so uint64 never overflows. For uint8 (limit 255, base
    // 10), after "25" a digit 6 gives 249 / 10 = 24 < 25 and overflows, while a 5 gives 25 and
    // passes.
    if (digit > limit || value > (limit - digit) / base) return StrintParseOverflowError;
    value = value * base + digit;
    any_digit = true;
  }
  // A lone "0" is the number zero, not an octal prefix without digits.
  if (!any_digit && !leading_zero) return StrintParseAbsentError;

  // Nothing is written before this point, so every error return leaves the caller's outputs
  // unchanged.
  if (abs_out != nullptr) *abs_out = value;
  if (negative_out != nullptr) *negative_out = negative;
  // Points at the first character not used; for "09" with base 0 that is the '9' at offset 1.
  if (end != nullptr) *end = const_cast<char*>(p);
  return StrintParseNoError;
}

extern "C" StrintParseError strint_to_int8(const char* str, char** end, int8_t* out, uint8_t base) {
  // 128 and 127 are the magnitudes of INT8_MIN and INT8_MAX.
  return parse_typed(str, end, out, base, 128, 127);
}

extern "C" StrintParseError strint_to_uint8(const char* str, char** end, uint8_t* out,
                                            uint8_t base) {
  // A zero negative limit makes a minus sign an error for every unsigned parser.
  return parse_typed(str, end, out, base, 0, 255);
}

extern "C" StrintParseError strint_to_uint16(const char* str, char** end, uint16_t* out,
                                             uint8_t base) {
  return parse_typed(str, end, out, base, 0, 65535);
}

extern "C" StrintParseError strint_to_int32(const char* str, char** end, int32_t* out,
                                            uint8_t base) {
  // 2147483648 is the magnitude of INT32_MIN, which has no positive int32 form, hence the unsigned
  // literal.
  return parse_typed(str, end, out, base, 2147483648u, 2147483647);
}

extern "C" StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out,
                                             uint8_t base) {
  return parse_typed(str, end, out, base, 0, 4294967295u);
}
