// Hexadecimal text to bytes ("0"-"9", "A"-"F", "a"-"f"). Reentrant; threads and interrupts,
// except hex_string_to_bytes, which reads a QuorString (threads).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "quor/core/quor_string.h"

#ifdef __cplusplus
extern "C" {
#endif

// False for a character that is not a hexadecimal digit (`nibble` untouched). `nibble` must not
// be null.
bool hex_char_to_hex_nibble(char c, uint8_t* nibble);

// The byte written as the two digits `hi` and `low`; false if either is not a digit.
bool hex_char_to_uint8(char hi, char low, uint8_t* value);

// Parses pairs of digits from the start of `string` into `bytes`: at most `bytes_count` pairs,
// and an odd last character is ignored. Stops at the first invalid pair. `*bytes_written` (when
// not null) counts the bytes stored. True when at least one pair was parsed and all were valid,
// so an empty string gives false.
bool hex_string_to_bytes(const QuorString* string, uint8_t* bytes, size_t bytes_count,
                         size_t* bytes_written);

#ifdef __cplusplus
}
#endif
