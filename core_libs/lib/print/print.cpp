/*
 * Formats by walking the format text: plain characters go straight to an Output, and at each '%'
 * the flags, width, precision and length are parsed into a FormatSpec. The matching argument is
 * then read, widened to 64 bits where it is an integer, and handed to the integer, pointer, float
 * or string conversion, each of which lays its text out through emit_field. Arguments are consumed
 * strictly in format order through one copied va_list. The four C entry points differ only in
 * where the Output sends characters, and all of them return the full count of characters the
 * output needs.
 */
#include "print/print.h"

#include <stdint.h>

#include "print_conversions.h"
#include "print_output.h"

namespace quor_print {

namespace {

using Length = FormatSpec::Length;

// Keeps widths and precisions from format text within int range.
constexpr size_t kMaxNumber = 0x7FFFFFFF;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Saturates at kMaxNumber instead of wrapping, so "%99999999999d" gets width 0x7FFFFFFF and a
// precision cast to int stays non-negative. Returns 0 when no digit follows, which is how "%.d"
// gets precision 0.
size_t parse_number(const char** cursor) {
  size_t value = 0;
  for (; is_digit(**cursor); ++*cursor) {
    value = value * 10 + static_cast<size_t>(**cursor - '0');
    if (value > kMaxNumber) value = kMaxNumber;
  }
  return value;
}

// Reads everything between '%' and the conversion character, leaving `cursor` on the latter.
FormatSpec parse_spec(const char** cursor, va_list* va) {
  FormatSpec spec;
  const char* p = *cursor;

  // Flags may repeat and come in any order. A '0' here is always a flag, so a width never starts
  // with zero: "%08d" is flag 0 with width 8.
  for (;; ++p) {
    if (*p == '-') {
      spec.left = true;
    } else if (*p == '+') {
      spec.plus = true;
    } else if (*p == ' ') {
      spec.space = true;
    } else if (*p == '#') {
      spec.alternate = true;
    } else if (*p == '0') {
      spec.zero = true;
    } else {
      break;
    }
  }

  if (*p == '*') {
    // A '*' width takes the next int argument. A negative value sets left-justify and uses its
    // magnitude, negated in unsigned arithmetic so that INT_MIN does not overflow: -5 gives left
    // and width 5.
    const int width = va_arg(*va, int);
    if (width < 0) {
      spec.left = true;
      spec.width = 0u - static_cast<unsigned>(width);
    } else {
      spec.width = static_cast<size_t>(width);
    }
    ++p;
  } else {
    spec.width = parse_number(&p);
  }

  if (*p == '.') {
    ++p;
    if (*p == '*') {
      const int precision = va_arg(*va, int);
      // A negative '*' precision becomes 0 rather than -1 ("none"), so "%.*d" with -1 and 0 prints
      // nothing.
      spec.precision = precision < 0 ? 0 : precision;
      ++p;
    } else {
      spec.precision = static_cast<int>(parse_number(&p));
    }
  }

  // At most one length modifier is read. Any other character falls through and becomes the
  // conversion: "%y" gives conversion 'y'.
  switch (*p) {
    case 'h':
      ++p;
      spec.length = Length::kShort;
      if (*p == 'h') {
        ++p;
        spec.length = Length::kChar;
      }
      break;
    case 'l':
      ++p;
      spec.length = Length::kLong;
      if (*p == 'l') {
        ++p;
        spec.length = Length::kLongLong;
      }
      break;
    case 'j':
      ++p;
      spec.length = Length::kMax;
      break;
    case 'z':
      ++p;
      spec.length = Length::kSize;
      break;
    case 't':
      ++p;
      spec.length = Length::kPtrdiff;
      break;
    default:
      break;
  }

  // A format that ends inside a conversion leaves '\0' here, and format_all stops on it.
  spec.conversion = *p;
  *cursor = p;
  return spec;
}

// `long`, `size_t` and `ptrdiff_t` are 32 bits on the device; wider host types keep the low
// 32 bits so the text does not depend on the build.
int64_t read_signed(va_list* va, Length length) {
  // Char and short arguments arrive promoted to int and are narrowed back, so "%hhd" of 255 gives
  // -1. The l, z and t types keep only their low 32 bits, sign-extended through int32_t.
  switch (length) {
    case Length::kChar:
      return static_cast<signed char>(va_arg(*va, int));
    case Length::kShort:
      return static_cast<short>(va_arg(*va, int));
    case Length::kLong:
      return static_cast<int32_t>(va_arg(*va, long));
    case Length::kLongLong:
      return va_arg(*va, long long);
    case Length::kMax:
      return va_arg(*va, intmax_t);
    case Length::kSize:
      return static_cast<int32_t>(va_arg(*va, size_t));
    case Length::kPtrdiff:
      return static_cast<int32_t>(va_arg(*va, ptrdiff_t));
    case Length::kDefault:
      break;
  }
  return va_arg(*va, int);
}

uint64_t read_unsigned(va_list* va, Length length) {
  switch (length) {
    case Length::kChar:
      return static_cast<unsigned char>(va_arg(*va, unsigned));
    case Length::kShort:
      return static_cast<unsigned short>(va_arg(*va, unsigned));
    case Length::kLong:
      return static_cast<uint32_t>(va_arg(*va, unsigned long));
    case Length::kLongLong:
      return va_arg(*va, unsigned long long);
    case Length::kMax:
      return va_arg(*va, uintmax_t);
    case Length::kSize:
      return static_cast<uint32_t>(va_arg(*va, size_t));
    case Length::kPtrdiff:
      return static_cast<uint32_t>(va_arg(*va, ptrdiff_t));
    case Length::kDefault:
      break;
  }
  return va_arg(*va, unsigned);
}

void format_string(Output& out, const FormatSpec& spec, const char* text) {
  if (text == nullptr) text = "(null)";
  // Bounded by the precision without reading past it: the text need not be terminated then.
  size_t length = 0;
  // Precision -1 means unbounded. The scan stops at the terminator or at the precision, whichever
  // comes first, so "%.3s" of an unterminated {'a','b','c'} reads exactly three characters.
  while ((spec.precision < 0 || length < static_cast<size_t>(spec.precision)) &&
         text[length] != '\0') {
    ++length;
  }
  emit_field(out, spec, nullptr, 0, text, length, false);
}

void format_all(Output& out, const char* format, va_list* va) {
  // A null format produces no output and a count of 0.
  if (format == nullptr) return;
  while (*format != '\0') {
    if (*format != '%') {
      out.put(*format++);
      continue;
    }
    ++format;
    const FormatSpec spec = parse_spec(&format, va);
    switch (spec.conversion) {
      case '\0':
        return;  // the format ended inside a conversion
      case 'd':
      case 'i': {
        const int64_t value = read_signed(va, spec.length);
        // The magnitude is negated in unsigned arithmetic, so INT64_MIN yields 2^63 without signed
        // overflow.
        const uint64_t magnitude =
            value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        format_integer(out, spec, magnitude, value < 0, true, 10);
        break;
      }
      case 'u':
        format_integer(out, spec, read_unsigned(va, spec.length), false, false, 10);
        break;
      case 'x':
      case 'X':
        format_integer(out, spec, read_unsigned(va, spec.length), false, false, 16);
        break;
      case 'o':
        format_integer(out, spec, read_unsigned(va, spec.length), false, false, 8);
        break;
      case 'b':
        format_integer(out, spec, read_unsigned(va, spec.length), false, false, 2);
        break;
      case 'c': {
        // The char is promoted to int and narrowed back. A '\0' argument is emitted like any other
        // character.
        const char c = static_cast<char>(va_arg(*va, int));
        emit_field(out, spec, nullptr, 0, &c, 1, false);
        break;
      }
      case 's':
        format_string(out, spec, va_arg(*va, const char*));
        break;
      case 'p':
        format_pointer(out, spec,
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(*va, void*))));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        format_float(out, spec, va_arg(*va, double));
        break;
      default:
        out.put(spec.conversion);  // "%%" and unknown conversions alike
        break;
    }
    // Steps past the conversion character on which parse_spec left the cursor.
    ++format;
  }
}

// The argument list is walked through a pointer by the helpers, which needs an lvalue copy:
// a va_list parameter may already be a pointer.
void format_list(Output& out, const char* format, va_list va) {
  va_list args;
  va_copy(args, va);
  format_all(out, format, &args);
  va_end(args);
}

}  // namespace

}  // namespace quor_print

extern "C" int vsnprintf_(char* buffer, size_t size, const char* format, va_list va) {
  // Terminates only after the whole format has run, so the returned count is the full length. With
  // size 4, "%d" of 12345 stores "123" and returns 5.
  quor_print::Output out = quor_print::Output::to_buffer(buffer, size);
  quor_print::format_list(out, format, va);
  out.terminate();
  return static_cast<int>(out.count());
}

extern "C" int snprintf_(char* buffer, size_t size, const char* format, ...) {
  va_list va;
  va_start(va, format);
  const int result = vsnprintf_(buffer, size, format, va);
  va_end(va);
  return result;
}

extern "C" int vfctprintf_(PrintOutputCallback out, void* context, const char* format,
                           va_list va) {
  // No terminate call is made here: a callback receives only the formatted characters, with no
  // size limit.
  quor_print::Output output = quor_print::Output::to_callback(out, context);
  quor_print::format_list(output, format, va);
  return static_cast<int>(output.count());
}

extern "C" int fctprintf_(PrintOutputCallback out, void* context, const char* format, ...) {
  va_list va;
  va_start(va, format);
  const int result = vfctprintf_(out, context, format, va);
  va_end(va);
  return result;
}
