// At most one warning a second about what the outside sent. A host that sends nothing but faults
// must not turn the receive thread into a log writer: a line holds the log port ~3 ms at 230,400
// baud. What is left out is counted, for the next warning to tell.
//
//   static WarningLimit limit;
//   uint32_t left_out = 0;
//   if (warning_limit_allow(&limit, &left_out)) {
//     if (left_out > 0) QUOR_LOG_W(kTag, "%lu more messages dropped", (unsigned long)left_out);
//     QUOR_LOG_W(kTag, "...");
//   }
//
// One limit per kind of warning, used by one thread (it holds no lock). Threads only.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WARNING_LIMIT_INTERVAL_MS 1000u

typedef struct {
  uint32_t last_tick;
  uint32_t left_out;
  bool warned;
} WarningLimit;  // zero-initialised: nothing warned yet

// True when a warning may be logged now: then `*left_out` gets the number of warnings left out
// since the last one allowed (0 if none). False: this one is left out and counted.
bool warning_limit_allow(WarningLimit* limit, uint32_t* left_out);

#ifdef __cplusplus
}
#endif
