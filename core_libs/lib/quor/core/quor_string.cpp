// QuorString: inline text up to 6 characters, one growing heap buffer beyond.
#include "quor/core/quor_string.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "print/print.h"
#include "quor/core/quor_check.h"

namespace {

// Characters that fit in the object itself, terminator included.
constexpr size_t kInlineCapacity = 7;

}  // namespace

// The length is kept in size. Capacity decides whether the text sits in inline_text or in the
// malloc'd buffer at heap, and because they share a union only one of the two is valid at a time.
struct QuorString {
  // This is the length without the terminator. check() requires it to stay below capacity, so
  // text_of(string)[size] is always in bounds.
  size_t size;
  // Bytes available for text and terminator: kInlineCapacity while inline. A heap buffer is
  // always larger (growth gives at least 1.5 times the room needed), which tells the two apart.
  size_t capacity;
  union {
    char* heap;
    char inline_text[kInlineCapacity];
  };
};

namespace {

// Capacity alone picks the union member, so any path that swaps buffers must update capacity
// together with heap.
bool is_inline(const QuorString* string) { return string->capacity == kInlineCapacity; }

char* text_of(QuorString* string) { return is_inline(string) ? string->inline_text : string->heap; }

const char* text_of(const QuorString* string) {
  return is_inline(string) ? string->inline_text : string->heap;
}

// Every operation starts here: a handle that breaks these was never a string, or was
// overwritten.
void check(const QuorString* string) {
  quor_check_text(string != nullptr);
  quor_check_text(string->size < string->capacity);
  // Every change ends in set_size, so a missing terminator here means a write went past the text.
  quor_check_text(text_of(string)[string->size] == '\0');
}

void set_size(QuorString* string, size_t size) {
  string->size = size;
  // Writing the terminator here keeps check()'s third condition true after each change.
  text_of(string)[size] = '\0';
}

// Makes room for `needed` bytes, terminator included.
void reserve(QuorString* string, size_t needed) {
  // Growth gives 1.5 times what is needed. Needing 8 bytes from inline gives a capacity of 12, and
  // later needing 13 gives 19.
  if (needed <= string->capacity) return;
  const size_t capacity = needed + needed / 2;
  if (is_inline(string)) {
    auto* buffer = static_cast<char*>(malloc(capacity));
    memcpy(buffer, string->inline_text, string->size + 1);
    // heap overlaps inline_text, so the inline text, terminator included, must be copied out
    // before this pointer is written.
    string->heap = buffer;
  } else {
    // realloc keeps the existing text and terminator and may move the buffer.
    string->heap = static_cast<char*>(realloc(string->heap, capacity));
  }
  string->capacity = capacity;
}

// `text` may point into the string's own buffer.
void assign(QuorString* string, const char* text, size_t length) {
  reserve(string, length + 1);  // text inside the buffer is shorter: no reallocation
  char* destination = text_of(string);
  // memmove is used because text may overlap the destination, as when set_str is given a pointer
  // into its own middle.
  memmove(destination, text, length);
  set_size(string, length);
}

// `text` may point into the string's own buffer, which growing may move.
void append(QuorString* string, const char* text, size_t length) {
  // The source is recorded as an offset while the old buffer is still valid, because reserve may
  // realloc or leave the inline area and so make the old pointer stale.
  const char* old_text = text_of(string);
  const bool own_text = text >= old_text && text < old_text + string->capacity;
  const size_t own_offset = own_text ? static_cast<size_t>(text - old_text) : 0;
  reserve(string, string->size + length + 1);
  // This rebuilds the source pointer inside the possibly moved buffer.
  if (own_text) text = text_of(string) + own_offset;
  memmove(text_of(string) + string->size, text, length);
  set_size(string, string->size + length);
}

bool in_set(char character, const char* set) {
  // strchr would match the set's own terminator when given '\0', so a zero character is excluded
  // explicitly.
  return character != '\0' && strchr(set, character) != nullptr;
}

}  // namespace

extern "C" {

QuorString* quor_string_alloc(void) {
  auto* string = static_cast<QuorString*>(malloc(sizeof(QuorString)));
  // Capacity is set first, so text_of picks inline_text and the terminator lands inside the
  // object.
  string->capacity = kInlineCapacity;
  set_size(string, 0);
  return string;
}

QuorString* quor_string_alloc_set(const QuorString* source) {
  QuorString* string = quor_string_alloc();
  quor_string_set(string, source);
  return string;
}

QuorString* quor_string_alloc_set_str(const char* text) {
  QuorString* string = quor_string_alloc();
  quor_string_set_str(string, text);
  return string;
}

QuorString* quor_string_alloc_vprintf(const char* format, va_list args) {
  QuorString* string = quor_string_alloc();
  quor_string_vprintf(string, format, args);
  return string;
}

void quor_string_free(QuorString* string) {
  check(string);
  if (!is_inline(string)) free(string->heap);
  free(string);
}

void quor_string_reset(QuorString* string) {
  check(string);
  if (!is_inline(string)) free(string->heap);
  // Returning to inline capacity releases whatever growth took, so after a reset the string holds
  // no heap memory.
  string->capacity = kInlineCapacity;
  set_size(string, 0);
}

void quor_string_move(QuorString* destination, QuorString* source) {
  check(destination);
  check(source);
  quor_check_text(destination != source);
  // The destination's heap is freed first. The struct copy then hands over the source's heap
  // pointer or inline text, and only the source's shell is freed, so the source handle must not be
  // used afterwards.
  if (!is_inline(destination)) free(destination->heap);
  *destination = *source;
  free(source);
}

void quor_string_set(QuorString* string, const QuorString* source) {
  check(string);
  check(source);
  // Nothing needs to be done when both handles are the same string.
  if (string == source) return;
  assign(string, text_of(source), source->size);
}

void quor_string_set_str(QuorString* string, const char* text) {
  check(string);
  quor_check_text(text != nullptr);
  assign(string, text, strlen(text));
}

void quor_string_set_n(QuorString* string, const QuorString* source, size_t offset, size_t length) {
  check(string);
  check(source);
  quor_check_text(offset <= source->size);
  // An offset equal to the size is allowed and gives an empty result. The length is clamped to
  // what remains, so offset 7 of "0123456789" with length 100 takes "789".
  const size_t available = source->size - offset;
  assign(string, text_of(source) + offset, length < available ? length : available);
}

const char* quor_string_get_cstr(const QuorString* string) {
  check(string);
  return text_of(string);
}

size_t quor_string_size(const QuorString* string) {
  check(string);
  return string->size;
}

bool quor_string_empty(const QuorString* string) {
  check(string);
  return string->size == 0;
}

char quor_string_get_char(const QuorString* string, size_t index) {
  check(string);
  quor_check_text(index < string->size);
  return text_of(string)[index];
}

void quor_string_push_back(QuorString* string, char character) {
  check(string);
  // The local copy never lies inside the string, so append never takes its own-text path here.
  append(string, &character, 1);
}

void quor_string_cat(QuorString* string, const QuorString* tail) {
  check(string);
  check(tail);
  append(string, text_of(tail), tail->size);
}

void quor_string_cat_str(QuorString* string, const char* tail) {
  check(string);
  quor_check_text(tail != nullptr);
  append(string, tail, strlen(tail));
}

int quor_string_printf(QuorString* string, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = quor_string_vprintf(string, format, args);
  va_end(args);
  return length;
}

int quor_string_vprintf(QuorString* string, const char* format, va_list args) {
  check(string);
  quor_check_text(format != nullptr);
  // The format and the arguments may point into this very string, so the text is built in
  // separate storage and only then takes the string's place: a counting pass first, which only
  // reads them.
  va_list again;
  va_copy(again, args);
  // The counting pass uses up args, so the copy made above drives the real formatting.
  const int length = vsnprintf_(nullptr, 0, format, args);
  if (length < 0) {
    // A formatting error leaves the string empty and returns the negative length.
    set_size(string, 0);
  } else {
    const size_t needed = static_cast<size_t>(length) + 1;
    // A short result is formatted into a stack array and then assigned, so it never forces a heap
    // buffer.
    if (needed <= kInlineCapacity) {
      char formatted[kInlineCapacity];
      vsnprintf_(formatted, sizeof(formatted), format, again);
      assign(string, formatted, static_cast<size_t>(length));
    } else {
      // The current capacity is reused when it is big enough, otherwise 1.5 times the need. Either
      // way a fresh buffer is used, so the old text stays readable while it is formatted.
      const size_t capacity = needed <= string->capacity ? string->capacity : needed + needed / 2;
      auto* buffer = static_cast<char*>(malloc(capacity));
      vsnprintf_(buffer, capacity, format, again);
      // The old heap is freed only after formatting, because the format or the arguments may still
      // point into it.
      if (!is_inline(string)) free(string->heap);
      string->heap = buffer;
      string->capacity = capacity;
      set_size(string, static_cast<size_t>(length));
    }
  }
  va_end(again);
  return length;
}

int quor_string_cat_printf(QuorString* string, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = quor_string_cat_vprintf(string, format, args);
  va_end(args);
  return length;
}

int quor_string_cat_vprintf(QuorString* string, const char* format, va_list args) {
  check(string);
  // Formatting into a separate string keeps the formatter from reading text it overwrites
  // (an argument may be this very string).
  QuorString* formatted = quor_string_alloc();
  // Only the formatted length is returned, not the new total: "<%s>" applied to a 16-character
  // string gives 18.
  const int length = quor_string_vprintf(formatted, format, args);
  quor_string_cat(string, formatted);
  quor_string_free(formatted);
  return length;
}

int quor_string_cmp(const QuorString* a, const QuorString* b) {
  check(a);
  check(b);
  // The strings are compared as C strings, so the comparison stops at the first terminator.
  return strcmp(text_of(a), text_of(b));
}

int quor_string_cmp_str(const QuorString* a, const char* b) {
  check(a);
  quor_check_text(b != nullptr);
  return strcmp(text_of(a), b);
}

bool quor_string_equal(const QuorString* a, const QuorString* b) {
  check(a);
  check(b);
  // Sizes are compared first, so memcmp never reads past the shorter text.
  return a->size == b->size && memcmp(text_of(a), text_of(b), a->size) == 0;
}

bool quor_string_equal_str(const QuorString* a, const char* b) {
  check(a);
  quor_check_text(b != nullptr);
  return strlen(b) == a->size && memcmp(text_of(a), b, a->size) == 0;
}

bool quor_string_start_with(const QuorString* string, const char* prefix) {
  check(string);
  quor_check_text(prefix != nullptr);
  const size_t length = strlen(prefix);
  // An empty prefix has length 0 and matches any string.
  return length <= string->size && memcmp(text_of(string), prefix, length) == 0;
}

size_t quor_string_search_char(const QuorString* string, char character, size_t start) {
  check(string);
  quor_check_text(start <= string->size);
  const char* text = text_of(string);
  // A start equal to the size searches zero bytes and reports not found.
  const void* found = memchr(text + start, character, string->size - start);
  return found == nullptr ? QUOR_STRING_NOT_FOUND
                          : static_cast<size_t>(static_cast<const char*>(found) - text);
}

size_t quor_string_search_str(const QuorString* string, const char* needle, size_t start) {
  check(string);
  quor_check_text(needle != nullptr);
  quor_check_text(start <= string->size);
  const char* text = text_of(string);
  // strstr matches an empty needle where it starts, so an empty needle returns start itself, even
  // at the end.
  const char* found = strstr(text + start, needle);
  return found == nullptr ? QUOR_STRING_NOT_FOUND : static_cast<size_t>(found - text);
}

void quor_string_left(QuorString* string, size_t count) {
  check(string);
  // A count at or beyond the size leaves the string unchanged.
  if (count < string->size) set_size(string, count);
}

void quor_string_right(QuorString* string, size_t count) {
  check(string);
  // quor_string_right removes the first count characters and keeps what follows. A count at or
  // past the size empties the string.
  if (count >= string->size) {
    set_size(string, 0);
    return;
  }
  char* text = text_of(string);
  memmove(text, text + count, string->size - count);
  set_size(string, string->size - count);
}

void quor_string_mid(QuorString* string, size_t index, size_t count) {
  // This drops index characters and then keeps count of the rest. mid(2, 3) of "abcdefghij" gives
  // "cde", an index past the end gives "", and a count past the end keeps the remainder.
  quor_string_right(string, index);
  quor_string_left(string, count);
}

void quor_string_replace_at(QuorString* string, size_t position, size_t length, const char* text) {
  check(string);
  quor_check_text(text != nullptr);
  quor_check_text(position <= string->size && length <= string->size - position);
  const size_t inserted = strlen(text);
  // Text from this very string would move (or be overwritten) below: insert a copy of it.
  const char* own = text_of(string);
  // The range covers the whole capacity, so any pointer into this buffer goes through the copy.
  if (text >= own && text < own + string->capacity) {
    // The copy has its own allocation, so the recursive call takes the direct path below.
    QuorString* copy = quor_string_alloc_set_str(text);
    quor_string_replace_at(string, position, length, text_of(copy));
    quor_string_free(copy);
    return;
  }
  // For "hello world" at position 6 with length 5 and 13 inserted characters, tail is 0 and the
  // new size is 11 - 5 + 13 = 19.
  const size_t tail = string->size - position - length;
  const size_t size = string->size - length + inserted;
  reserve(string, size + 1);
  char* buffer = text_of(string);
  // The tail is moved before the insert is copied, so a longer insert cannot overwrite it. memmove
  // is needed because the old and new tail ranges overlap.
  memmove(buffer + position + inserted, buffer + position + length, tail);
  memcpy(buffer + position, text, inserted);
  set_size(string, size);
}

void quor_string_trim(QuorString* string, const char* set) {
  check(string);
  quor_check_text(set != nullptr);
  const char* text = text_of(string);
  // Both ends are found before anything is written, so a set taken from this string's own text is
  // still intact while it is read. A string made only of set characters ends with end 0 and start
  // 0.
  size_t end = string->size;
  while (end > 0 && in_set(text[end - 1], set)) --end;
  size_t start = 0;
  while (start < end && in_set(text[start], set)) ++start;
  // The end is cut first, then the leading characters are dropped with quor_string_right.
  set_size(string, end);
  quor_string_right(string, start);
}

size_t quor_string_hash(const QuorString* string) {
  check(string);
  // FNV-1a, 32 bits.
  uint32_t hash = 2166136261u;
  const char* text = text_of(string);
  for (size_t i = 0; i < string->size; ++i) {
    hash ^= static_cast<uint8_t>(text[i]);
    hash *= 16777619u;
  }
  // The 32-bit value is widened to size_t.
  return hash;
}

}  // extern "C"
