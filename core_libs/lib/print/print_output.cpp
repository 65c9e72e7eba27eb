/*
 * Output counts every character it is given. In callback mode it forwards each character, and in
 * buffer mode it stores a character only while a slot stays free for the terminator, so count()
 * matches snprintf's return value either way. emit_field places padding around a prefix and body
 * in one of three orders.
 */
#include "print_output.h"

namespace quor_print {

Output Output::to_buffer(char* buffer, size_t size) {
  Output out;
  out.buffer_ = buffer;
  out.size_ = size;
  return out;
}

Output Output::to_callback(PrintOutputCallback callback, void* context) {
  Output out;
  out.callback_ = callback;
  out.context_ = context;
  return out;
}

void Output::put(char character) {
  if (callback_ != nullptr) {
    callback_(character, context_);
  } else if (buffer_ != nullptr && count_ + 1 < size_) {
    buffer_[count_] = character;
  }
  ++count_;
}

void Output::put_text(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) put(text[i]);
}

void Output::put_repeated(char character, size_t count) {
  for (size_t i = 0; i < count; ++i) put(character);
}

void Output::terminate() {
  if (buffer_ == nullptr || size_ == 0) return;
  // When everything fit, the terminator goes right after the text. Otherwise it goes at size_ - 1,
  // the slot put never wrote.
  buffer_[count_ < size_ ? count_ : size_ - 1] = '\0';
}

void emit_field(Output& out, const FormatSpec& spec, const char* prefix, size_t prefix_length,
                const char* body, size_t body_length, bool zero_fill) {
  const size_t content = prefix_length + body_length;
  // Content longer than the width gets no padding and is not cut.
  const size_t padding = spec.width > content ? spec.width - content : 0;
  if (spec.left) {
    out.put_text(prefix, prefix_length);
    out.put_text(body, body_length);
    out.put_repeated(' ', padding);
  } else if (spec.zero && zero_fill) {
    out.put_text(prefix, prefix_length);
    out.put_repeated('0', padding);
    out.put_text(body, body_length);
  } else {
    out.put_repeated(' ', padding);
    out.put_text(prefix, prefix_length);
    out.put_text(body, body_length);
  }
}

}  // namespace quor_print
