// Formatted output for the whole firmware: log lines, string formatting and the standard
// printing functions all end up here.
//
// Supported: conversions d i u x X o b c s p f F e E g G %, flags - + space # 0, width and
// precision (also as `*`), length modifiers hh h l ll j z t. `l`, `z` and `t` are 32 bits wide
// on the device; builds whose `long`, `size_t` or `ptrdiff_t` are wider keep the low 32 bits so
// the text is the same everywhere. `ll` and `j` are 64 bits. Any other conversion character is
// printed as itself.
//
// Limits that differ from a full C library:
// - one integer conversion produces at most 32 digits (precision zeros included); a 64-bit
//   binary value with more significant bits keeps its low 32 digits;
// - one float conversion produces at most 32 characters (sign included; width padding is not
//   counted); fractional digits beyond the 9th are printed as 0;
// - `f`/`F` switch to exponential form above 1e9; `g`/`G` never strip trailing zeros;
// - a negative `*` precision counts as precision 0, not as "no precision";
// - `p` prints 8 uppercase hexadecimal digits, no prefix; a null `s` argument prints "(null)".
//
// All functions are reentrant, take no lock, use no heap and may be called from threads and
// from interrupt handlers (a callback runs in the caller's context).
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Receives the output one character at a time, in order. No terminator is sent.
typedef void (*PrintOutputCallback)(char character, void* context);

// Formats into `buffer`, storing at most `size` - 1 characters followed by a terminator
// (nothing is stored when `size` is 0). A null `buffer` only counts. Returns the number of
// characters the complete output needs, without the terminator, whether or not it fit.
int vsnprintf_(char* buffer, size_t size, const char* format, va_list va);
int snprintf_(char* buffer, size_t size, const char* format, ...);

// Formats to `out`, called once per character with `context`. Returns the number of characters
// emitted.
int vfctprintf_(PrintOutputCallback out, void* context, const char* format, va_list va);
int fctprintf_(PrintOutputCallback out, void* context, const char* format, ...);

#ifdef __cplusplus
}
#endif
