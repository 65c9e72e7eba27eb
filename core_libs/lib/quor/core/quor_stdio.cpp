// The C library's printing, reading and failure entry points, as the firmware has them.
//
// Printing goes to the calling thread's standard output (quor_thread_stdout_write), reading comes
// from its standard input, formatting is the firmware's own formatter, and the library's
// failure exits (abort, failed assert) end in the crash path. The declarations come from the
// standard headers so that library code calling these names gets exactly these functions.
#include <assert.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "print/print.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_thread.h"

extern "C" int vprintf_(const char* format, va_list args);

namespace {

void write_stdout_char(char character, void* /*context*/) {
  quor_thread_stdout_write(&character, 1);
}

int write_stdout_byte(int character) {
  const char byte = static_cast<char>(character);
  quor_thread_stdout_write(&byte, 1);
  return static_cast<unsigned char>(byte);
}

}  // namespace

extern "C" {

int vprintf_(const char* format, va_list args) {
  return vfctprintf_(write_stdout_char, nullptr, format, args);
}

int vprintf(const char* format, va_list args) { return vprintf_(format, args); }

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = vprintf_(format, args);
  va_end(args);
  return length;
}

int puts(const char* text) {
  const size_t length = strlen(text);
  quor_thread_stdout_write(text, length);
  quor_thread_stdout_write("\n", 1);
  return length + 1 > INT_MAX ? INT_MAX : static_cast<int>(length + 1);
}

int putchar(int character) { return write_stdout_byte(character); }

int putc(int character, FILE* /*stream*/) { return write_stdout_byte(character); }

int fputc(int character, FILE* /*stream*/) { return write_stdout_byte(character); }

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  return vsnprintf_(buffer, size, format, args);
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = vsnprintf_(buffer, size, format, args);
  va_end(args);
  return length;
}

// Unbounded by contract: the caller promises the buffer is large enough.
int vsprintf(char* buffer, const char* format, va_list args) {
  return vsnprintf_(buffer, INT_MAX, format, args);
}

int sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = vsnprintf_(buffer, INT_MAX, format, args);
  va_end(args);
  return length;
}

int fflush(FILE* stream) {
  if (stream == stdout) quor_thread_stdout_flush();
  return 0;
}

int fgetc(FILE* stream) {
  if (stream != stdin) return EOF;
  char byte = 0;
  if (quor_thread_stdin_read(&byte, 1, QuorWaitForever) != 1) return EOF;
  return static_cast<unsigned char>(byte);
}

int getchar(void) { return fgetc(stdin); }

// Optimised builds may turn getchar() into getc(stdin).
int getc(FILE* stream) { return fgetc(stream); }

void __assert_fail(const char* assertion, const char* /*file*/, unsigned int /*line*/,
                   const char* /*function*/) noexcept {
  __quor_crash_implementation(assertion);
}

void abort(void) noexcept { __quor_crash_implementation("AbortHandler"); }

}  // extern "C"
