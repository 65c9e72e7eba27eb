#include "print_conversions.h"

namespace quor_print {

namespace {

char digit_char(unsigned digit, bool uppercase) {
  if (digit < 10) return static_cast<char>('0' + digit);
  return static_cast<char>((uppercase ? 'A' : 'a') + digit - 10);
}

}  // namespace

void format_integer(Output& out, const FormatSpec& spec, uint64_t magnitude, bool negative,
                    bool is_signed, unsigned base) {
  const bool uppercase = spec.conversion == 'X';

  // Digits are produced least significant first, so they fill the work area from its end.
  char work[kWorkBufferSize];
  size_t length = 0;
  auto push_front = [&](char c) {
    if (length < kWorkBufferSize) work[kWorkBufferSize - 1 - length++] = c;
  };

  // With precision 0, zero has no digits at all.
  if (magnitude == 0 && spec.precision != 0) push_front('0');
  for (uint64_t rest = magnitude; rest != 0 && length < kWorkBufferSize; rest /= base) {
    push_front(digit_char(static_cast<unsigned>(rest % base), uppercase));
  }
  const size_t min_digits = spec.precision > 0 ? static_cast<size_t>(spec.precision) : 0;
  while (length < min_digits && length < kWorkBufferSize) push_front('0');
  // Octal's marker is a leading zero digit, so it is only added when the digits lack one.
  if (spec.alternate && base == 8 && (length == 0 || work[kWorkBufferSize - length] != '0')) {
    push_front('0');
  }

  char prefix[2];
  size_t prefix_length = 0;
  if (is_signed) {
    if (negative) {
      prefix[prefix_length++] = '-';
    } else if (spec.plus) {
      prefix[prefix_length++] = '+';
    } else if (spec.space) {
      prefix[prefix_length++] = ' ';
    }
  } else if (spec.alternate && magnitude != 0 && (base == 16 || base == 2)) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = base == 2 ? 'b' : (uppercase ? 'X' : 'x');
  }

  emit_field(out, spec, prefix, prefix_length, work + kWorkBufferSize - length, length,
             spec.precision < 0);
}

void format_pointer(Output& out, const FormatSpec& spec, uint32_t address) {
  char digits[8];
  for (int i = 7; i >= 0; --i) {
    digits[i] = digit_char(address & 0xFu, true);
    address >>= 4;
  }
  emit_field(out, spec, nullptr, 0, digits, sizeof(digits), false);
}

}  // namespace quor_print
