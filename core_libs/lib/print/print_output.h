// Where formatted characters go, and how one conversion is laid out in its field.
#pragma once

#include <stddef.h>

#include "print/print.h"

namespace quor_print {

// Counts every character and either stores it into a bounded buffer or hands it to a callback.
class Output {
 public:
  static Output to_buffer(char* buffer, size_t size);
  static Output to_callback(PrintOutputCallback callback, void* context);

  void put(char character);
  void put_text(const char* text, size_t length);
  void put_repeated(char character, size_t count);

  // Writes the terminator after what fit; no-op for a callback or an empty buffer.
  void terminate();

  size_t count() const { return count_; }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  PrintOutputCallback callback_ = nullptr;
  void* context_ = nullptr;
  size_t count_ = 0;
};

// One parsed conversion, e.g. "%-08.3lx".
struct FormatSpec {
  enum class Length { kDefault, kChar, kShort, kLong, kLongLong, kMax, kSize, kPtrdiff };

  bool left = false;       // '-'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  bool zero = false;       // '0'
  size_t width = 0;
  int precision = -1;  // -1: none given
  Length length = Length::kDefault;
  char conversion = '\0';
};

// Pads `prefix` (sign or radix marker) and `body` to the field width. Zero fill goes between
// prefix and body, and only when `zero_fill` is allowed and the field is right-justified.
void emit_field(Output& out, const FormatSpec& spec, const char* prefix, size_t prefix_length,
                const char* body, size_t body_length, bool zero_fill);

}  // namespace quor_print
