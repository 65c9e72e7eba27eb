/*
 * Builds one property from variadic arguments: the key parts are joined into the key scratch, and
 * the value is either formatted into the value scratch or taken as given, then both go to the
 * callback.
 */
#include "toolbox/property_value.h"

#include <stdarg.h>

#include "quor/core/quor_check.h"

extern "C" void property_value_out(PropertyValueContext* ctx, const char* fmt, unsigned nparts,
                                   ...) {
  quor_check(ctx != nullptr);
  quor_check(ctx->out != nullptr);

  va_list args;
  // The key parts are read first, so whatever follows them is either the format's arguments or the
  // plain value.
  va_start(args, nparts);
  quor_string_reset(ctx->key);
  for (unsigned i = 0; i < nparts; ++i) {
    if (i > 0) quor_string_push_back(ctx->key, ctx->sep);
    quor_string_cat_str(ctx->key, va_arg(args, const char*));
  }

  const char* value = nullptr;
  if (fmt != nullptr) {
    // The va_list is already past the key parts, so the format consumes only the remaining
    // arguments.
    quor_string_vprintf(ctx->value, fmt, args);
    value = quor_string_get_cstr(ctx->value);
  } else {
    value = va_arg(args, const char*);
  }
  va_end(args);

  // The key, and a formatted value, point into the context's scratch strings, which the next call
  // overwrites.
  ctx->out(quor_string_get_cstr(ctx->key), value, ctx->last, ctx->context);
}
