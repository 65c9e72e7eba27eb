// Strict integer parsing for shell arguments and other text from people.
//
// Unlike strtol, a parse reports why it failed and never wraps: a sign where none is allowed, no
// digits, or a value beyond the type's range are errors, and the output is written only on
// success. Accepted: leading white space, one optional sign, then a prefix "0x" (base 16), "0b"
// (base 2) or "0" (base 8), matched in either case. With `base` 0 the prefix chooses the base;
// any other base (2 to 36) is used as given and a prefix is skipped all the same. Parsing stops
// at the first character that is not a digit of the base; `end`, when not null, then points at
// it. Reentrant; threads and interrupts.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  StrintParseNoError = 0,
  StrintParseSignError = 1,      // a second sign, or "-" where no negative value is allowed
  StrintParseAbsentError = 2,    // no digits
  StrintParseOverflowError = 3,  // beyond the limit for the sign
} StrintParseError;

// The common parser: on success stores the magnitude, whether it was negative, and the end
// position (each output may be null). A negative magnitude may reach `max_abs_negative` (0
// forbids a minus sign), a positive value `max_positive`.
StrintParseError strint_to_uint64_internal(const char* str, char** end, uint64_t* abs_out,
                                           bool* negative_out, uint8_t base,
                                           uint64_t max_abs_negative, uint64_t max_positive);

StrintParseError strint_to_int8(const char* str, char** end, int8_t* out, uint8_t base);
StrintParseError strint_to_uint8(const char* str, char** end, uint8_t* out, uint8_t base);
StrintParseError strint_to_uint16(const char* str, char** end, uint16_t* out, uint8_t base);
StrintParseError strint_to_int32(const char* str, char** end, int32_t* out, uint8_t base);
StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base);

#ifdef __cplusplus
}
#endif
