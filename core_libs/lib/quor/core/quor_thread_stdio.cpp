// Standard output and input of threads.
#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_string.h"
#include "quor_thread_internal.h"

namespace {

// Sends to the thread's callback if it has one, and otherwise writes the bytes to the log
// unchanged.
void stdout_forward(const QuorThreadStdout& output, const char* data, size_t size) {
  if (output.write_callback) {
    output.write_callback(data, size, output.context);
  } else {
    quor_log_tx(reinterpret_cast<const uint8_t*>(data), size);
  }
}

// Sends any buffered partial text on. It returns early when the buffer is empty, so the
// destination never receives a zero-size chunk.
void stdout_flush(QuorThreadStdout& output) {
  const size_t size = quor_string_size(output.buffer);
  if (size == 0) return;
  stdout_forward(output, quor_string_get_cstr(output.buffer), size);
  // Keeps the capacity: the next line usually needs as much.
  quor_string_left(output.buffer, 0);
}

}  // namespace

// Flushing first sends any pending partial line to the old destination before the switch.
void quor_thread_set_stdout_callback(QuorThreadStdoutWriteCallback callback, void* context) {
  QuorThread* thread = quor_thread_require_current();
  stdout_flush(thread->output);
  thread->output.write_callback = callback;
  thread->output.context = context;
}

void quor_thread_set_stdin_callback(QuorThreadStdinReadCallback callback, void* context) {
  QuorThread* thread = quor_thread_require_current();
  thread->input.read_callback = callback;
  thread->input.context = context;
}

// A null pointer or zero size only flushes and returns 0. Data ending in a newline is sent as one
// chunk after the buffer, even if it holds inner newlines. Other data is buffered byte by byte and
// flushed at each newline, so a trailing partial line waits. For example, with "ab" buffered,
// "c\nde" sends "abc\n" and keeps "de".
size_t quor_thread_stdout_write(const char* data, size_t size) {
  QuorThread* thread = quor_thread_require_current();
  QuorThreadStdout& output = thread->output;
  if (!data || size == 0) {
    stdout_flush(output);
    return 0;
  }
  if (data[size - 1] == '\n') {
    // Complete lines pass through in one piece, without a copy.
    stdout_flush(output);
    stdout_forward(output, data, size);
    return size;
  }
  for (size_t i = 0; i < size; ++i) {
    quor_string_push_back(output.buffer, data[i]);
    if (data[i] == '\n') stdout_flush(output);
  }
  return size;
}

int32_t quor_thread_stdout_flush(void) {
  stdout_flush(quor_thread_require_current()->output);
  return 0;
}

// Unread bytes fill the front of `buffer`, and the callback is asked for the rest, which can be 0
// bytes. For example, with "cde" unread and `size` 2, two bytes come from the unread buffer and
// the callback is asked for 0. The result is the sum of both parts.
size_t quor_thread_stdin_read(char* buffer, size_t size, QuorWait timeout) {
  QuorThreadStdin& input = quor_thread_require_current()->input;
  const size_t unread = quor_string_size(input.unread_buffer);
  const size_t from_unread = size < unread ? size : unread;
  size_t from_callback = 0;
  if (input.read_callback) {
    from_callback = input.read_callback(buffer + from_unread, size - from_unread, timeout,
                                        input.context);
  }
  if (from_unread) {
    memcpy(buffer, quor_string_get_cstr(input.unread_buffer), from_unread);
    quor_string_right(input.unread_buffer, from_unread);
  }
  return from_unread + from_callback;
}

// Appends to the end, so pushed-back bytes come out after any unread bytes already waiting.
void quor_thread_stdin_unread(const char* data, size_t size) {
  QuorThreadStdin& input = quor_thread_require_current()->input;
  quor_check(data || size == 0);
  for (size_t i = 0; i < size; ++i) quor_string_push_back(input.unread_buffer, data[i]);
}
