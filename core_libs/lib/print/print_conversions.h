// The numeric conversions, fed with arguments already read and widened by the driver.
#pragma once

#include <stdint.h>

#include "print_output.h"

namespace quor_print {

// Every conversion builds its text in a work area of this size.
inline constexpr size_t kWorkBufferSize = 32;

// d i u x X o b: `magnitude` is the absolute value; `negative` only for signed conversions.
// `is_signed` enables the '+' and ' ' flags.
void format_integer(Output& out, const FormatSpec& spec, uint64_t magnitude, bool negative,
                    bool is_signed, unsigned base);

// p: the low 32 bits of the address as 8 uppercase hexadecimal digits.
void format_pointer(Output& out, const FormatSpec& spec, uint32_t address);

// f F e E g G.
void format_float(Output& out, const FormatSpec& spec, double value);

}  // namespace quor_print
