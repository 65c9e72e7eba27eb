/*
 * Converts hexadecimal text to bytes in three layers: one digit to a nibble, two digits to a byte,
 * and a QuorString to a byte array two characters at a time. Each layer returns false as soon as a
 * lower one rejects a character, so outputs change only for digits that were accepted.
 */
#include "toolbox/hex.h"

#include "quor/core/quor_check.h"

extern "C" bool hex_char_to_hex_nibble(char c, uint8_t* nibble) {
  quor_check(nibble != nullptr);
  if (c >= '0' && c <= '9') {
    *nibble = static_cast<uint8_t>(c - '0');
  } else if (c >= 'A' && c <= 'F') {
    *nibble = static_cast<uint8_t>(c - 'A' + 10);
  } else if (c >= 'a' && c <= 'f') {
    *nibble = static_cast<uint8_t>(c - 'a' + 10);
  } else {
    return false;
  }
  return true;
}

extern "C" bool hex_char_to_uint8(char hi, char low, uint8_t* value) {
  quor_check(value != nullptr);
  uint8_t high_nibble = 0;
  uint8_t low_nibble = 0;
  // Short-circuits: when `hi` is invalid, `low` is not examined, and `*value` is left untouched on
  // any failure.
  if (!hex_char_to_hex_nibble(hi, &high_nibble) || !hex_char_to_hex_nibble(low, &low_nibble)) {
    return false;
  }
  *value = static_cast<uint8_t>(high_nibble << 4 | low_nibble);
  return true;
}

extern "C" bool hex_string_to_bytes(const QuorString* string, uint8_t* bytes, size_t bytes_count,
                                    size_t* bytes_written) {
  const char* text = quor_string_get_cstr(string);
  // Integer division drops an odd trailing character, so "abc" gives one pair.
  size_t pairs = quor_string_size(string) / 2;
  if (pairs > bytes_count) pairs = bytes_count;
  if (bytes_written != nullptr) *bytes_written = 0;

  for (size_t i = 0; i < pairs; ++i) {
    // A failure leaves bytes[i] untouched, while earlier bytes stay written and counted.
    if (!hex_char_to_uint8(text[2 * i], text[2 * i + 1], &bytes[i])) return false;
    if (bytes_written != nullptr) ++*bytes_written;
  }
  // Zero pairs, from an empty or one-character string or a bytes_count of 0, give false.
  return pairs > 0;
}
