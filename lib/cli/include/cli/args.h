// Argument parsing for commands. The first word of `args` is the text before its first space
// character (the whole text if there is none). The readers remove what they consumed and trim
// space, line feed, carriage return and tab from both ends of the rest. Threads only.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "quor/core/quor_string.h"

#ifdef __cplusplus
extern "C" {
#endif

size_t args_get_first_word_length(QuorString* args);

// Parses a signed 32-bit decimal number at the start of `args` (digits followed by other
// characters give the value of the digits). False, with `args` unchanged, when the first word is
// empty (a leading space) or holds no number; otherwise stores it, drops the first word, trims.
bool args_read_int_and_trim(QuorString* args, int* value);

// Copies the first word into `word`, drops it and trims. False, with both unchanged, when the
// first word is empty.
bool args_read_string_and_trim(QuorString* args, QuorString* word);

// Converts the first word, which must be exactly 2 * `bytes_count` hexadecimal digits, into
// `bytes`. True for `bytes_count` 0 with an empty first word. Leaves `args` as it was.
bool args_read_hex_bytes(QuorString* args, uint8_t* bytes, size_t bytes_count);

#ifdef __cplusplus
}
#endif
