// The Cortex-M4 core as the core runtime uses it.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Busy-waits at least `us` microseconds without giving up the CPU (the cycle counter is
// polled). Threads and interrupts, with or without interrupts masked.
void quor_hal_cortex_delay_us(uint32_t us);

// A span of time on the cycle counter: the count at the start and the length in cycles.
typedef struct {
  uint32_t start;
  uint32_t length;
} QuorHalCortexTimer;

// A timer that expires `timeout_us` microseconds from now. Crashes when the span does not fit
// the 32-bit cycle counter (about 23 s at 180 MHz). Threads and interrupts.
QuorHalCortexTimer quor_hal_cortex_timer_get(uint32_t timeout_us);
// True once the span has passed (wrap-safe). Threads and interrupts.
bool quor_hal_cortex_timer_is_expired(QuorHalCortexTimer timer);

// Lets a debugger take the core over (used by the crash path before it halts). Any context.
void quor_hal_cortex_debug_enable(void);

#ifdef __cplusplus
}
#endif
