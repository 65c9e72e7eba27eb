// QuorString: the firmware's dynamic text, always zero-terminated.
//
// Short texts (up to 6 characters) live inside the object; longer ones in one heap buffer that
// grows by half again what is needed and shrinks only on reset. Nothing here fails: lack of
// memory stops the device in the allocator, and a null handle, a null text or an index out of
// range stops it with the failed condition as the crash message.
//
// A string has one owner at a time; no function takes a lock. Threads only (the heap is not
// usable in interrupts). Text arguments must not point into the string being changed.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorString QuorString;

// Result of the searches when nothing is found.
#define QUOR_STRING_NOT_FOUND ((size_t)-1)

QuorString* quor_string_alloc(void);
QuorString* quor_string_alloc_set(const QuorString* source);
QuorString* quor_string_alloc_set_str(const char* text);
QuorString* quor_string_alloc_vprintf(const char* format, va_list args);
void quor_string_free(QuorString* string);

// Empties the string and releases its heap buffer.
void quor_string_reset(QuorString* string);

// `destination` takes over the text and buffer of `source`, and `source` is freed.
void quor_string_move(QuorString* destination, QuorString* source);

// Replace the text with a copy. Setting a string to itself changes nothing.
void quor_string_set(QuorString* string, const QuorString* source);
void quor_string_set_str(QuorString* string, const char* text);
// At most `length` characters of `source` from `offset`, which must not exceed its length.
void quor_string_set_n(QuorString* string, const QuorString* source, size_t offset, size_t length);

// Valid until the string next changes.
const char* quor_string_get_cstr(const QuorString* string);
size_t quor_string_size(const QuorString* string);
bool quor_string_empty(const QuorString* string);
// `index` must be below the length.
char quor_string_get_char(const QuorString* string, size_t index);

void quor_string_push_back(QuorString* string, char character);
void quor_string_cat(QuorString* string, const QuorString* tail);
void quor_string_cat_str(QuorString* string, const char* tail);

// Formatting is that of the firmware's formatter (print/print.h), %b and 32-bit %l included.

// Replace the text with the formatted text. Return the formatted length; a negative formatter
// result empties the string and is returned as it is.
int quor_string_printf(QuorString* string, const char* format, ...);
int quor_string_vprintf(QuorString* string, const char* format, va_list args);
// Append the formatted text; return its length.
int quor_string_cat_printf(QuorString* string, const char* format, ...);
int quor_string_cat_vprintf(QuorString* string, const char* format, va_list args);

// Byte-wise comparison of the terminated texts: negative, 0 or positive.
int quor_string_cmp(const QuorString* a, const QuorString* b);
int quor_string_cmp_str(const QuorString* a, const char* b);
bool quor_string_equal(const QuorString* a, const QuorString* b);
bool quor_string_equal_str(const QuorString* a, const char* b);
// An empty prefix matches every string.
bool quor_string_start_with(const QuorString* string, const char* prefix);

// First position at or after `start` (at most the length), or QUOR_STRING_NOT_FOUND.
size_t quor_string_search_char(const QuorString* string, char character, size_t start);
size_t quor_string_search_str(const QuorString* string, const char* needle, size_t start);

// Keep the first `count` characters (nothing changes when `count` reaches the length).
void quor_string_left(QuorString* string, size_t count);
// Drop the first `count` characters (empty when `count` reaches the length).
void quor_string_right(QuorString* string, size_t count);
// Keep `count` characters from `index`.
void quor_string_mid(QuorString* string, size_t index, size_t count);
// Replace the `length` characters at `position` by `text`; `position` + `length` must not exceed
// the length.
void quor_string_replace_at(QuorString* string, size_t position, size_t length, const char* text);
// Remove leading and trailing characters that occur in `set`.
void quor_string_trim(QuorString* string, const char* set);

// Hash of the text for in-memory dictionaries; not stable across versions.
size_t quor_string_hash(const QuorString* string);

#ifdef __cplusplus
}
#endif
