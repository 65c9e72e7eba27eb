// Output of one key/value property, for the device information report: the key is joined from
// parts, the value is formatted, and both go to the caller's callback. Threads only (uses
// QuorString).
#pragma once

#include <stdbool.h>

#include "quor/core/quor_string.h"

#ifdef __cplusplus
extern "C" {
#endif

// Receives one property. The texts are valid only during the call.
typedef void (*PropertyValueCallback)(const char* key, const char* value, bool last, void* context);

typedef struct {
  QuorString* key;            // scratch for the joined key, owned by the caller
  QuorString* value;          // scratch for the formatted value, owned by the caller
  PropertyValueCallback out;  // must not be null
  char sep;                   // between key parts
  bool last;                  // passed through to `out`
  void* context;              // passed through to `out`
} PropertyValueContext;

// Arguments: `nparts` key parts (texts), then, when `fmt` is not null, the arguments of `fmt`;
// when `fmt` is null, the value as one text. Calls `ctx->out` once.
void property_value_out(PropertyValueContext* ctx, const char* fmt, unsigned nparts, ...);

#ifdef __cplusplus
}
#endif
