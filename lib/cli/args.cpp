/*
 * Reads arguments off the front of a command-line string. The first word is everything before the
 * first space; the int and string readers remove that word and trim the rest, and return false
 * leaving the string and their output untouched. The hex reader only checks and decodes the word,
 * never consuming it.
 */
#include "cli/args.h"

#include "toolbox/hex.h"
#include "toolbox/strint.h"

namespace {

constexpr const char kTrimmed[] = " \n\r\t";

// Keeps what follows the first `word_length` characters, then trims the separating space and any
// trailing line ending.
void drop_first_word_and_trim(QuorString* args, size_t word_length) {
  quor_string_right(args, word_length);
  quor_string_trim(args, kTrimmed);
}

}  // namespace

extern "C" {

// Only a space ends a word: with none the whole string is one word, and a leading space gives
// length 0.
size_t args_get_first_word_length(QuorString* args) {
  const size_t space = quor_string_search_char(args, ' ', 0);
  return space == QUOR_STRING_NOT_FOUND ? quor_string_size(args) : space;
}

bool args_read_int_and_trim(QuorString* args, int* value) {
  const size_t length = args_get_first_word_length(args);
  if (length == 0) return false;
  int32_t parsed = 0;
  // Parses from the start of the whole string, not just the word; the tests show "12abc tail"
  // reads 12 and drops "12abc".
  if (strint_to_int32(quor_string_get_cstr(args), nullptr, &parsed, 10) != StrintParseNoError) {
    return false;
  }
  *value = parsed;
  drop_first_word_and_trim(args, length);
  return true;
}

bool args_read_string_and_trim(QuorString* args, QuorString* word) {
  const size_t length = args_get_first_word_length(args);
  if (length == 0) return false;
  quor_string_set_n(word, args, 0, length);
  drop_first_word_and_trim(args, length);
  return true;
}

bool args_read_hex_bytes(QuorString* args, uint8_t* bytes, size_t bytes_count) {
  // The word must be exactly two characters per byte, so a zero count succeeds only on an empty
  // first word.
  if (args_get_first_word_length(args) != bytes_count * 2) return false;
  if (bytes_count == 0) return true;
  size_t written = 0;
  return hex_string_to_bytes(args, bytes, bytes_count, &written) && written == bytes_count;
}

}  // extern "C"
