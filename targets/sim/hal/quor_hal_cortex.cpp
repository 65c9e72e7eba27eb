#include "quor_hal/quor_hal_cortex.h"

#include "cmsis/cortex_m4.h"
#include "quor/core/quor_check.h"
#include "quor_hal_steps.h"

namespace {

constexpr uint32_t kMicrosecondsPerSecond = 1000000;

uint32_t cycles_per_us() { return SystemCoreClock / kMicrosecondsPerSecond; }

}  // namespace

extern "C" {

void quor_hal_cortex_init_early(void) { cortex_cycle_counter_enable(); }

QuorHalCortexTimer quor_hal_cortex_timer_get(uint32_t timeout_us) {
  const uint64_t length = static_cast<uint64_t>(timeout_us) * cycles_per_us();
  quor_check(length <= UINT32_MAX);
  return QuorHalCortexTimer{cortex_cycle_counter_read(), static_cast<uint32_t>(length)};
}

bool quor_hal_cortex_timer_is_expired(QuorHalCortexTimer timer) {
  return cortex_cycle_counter_read() - timer.start >= timer.length;
}

void quor_hal_cortex_delay_us(uint32_t us) {
  // Long waits go in slices that each fit the 32-bit cycle counter.
  constexpr uint32_t kSliceUs = kMicrosecondsPerSecond;
  while (us > 0) {
    const uint32_t slice = us < kSliceUs ? us : kSliceUs;
    const QuorHalCortexTimer timer = quor_hal_cortex_timer_get(slice);
    while (!quor_hal_cortex_timer_is_expired(timer)) cortex_busy_wait_poll();
    us -= slice;
  }
}

// The simulated core has no debug interface to open; a host debugger attaches to the process.
void quor_hal_cortex_debug_enable(void) {}

}  // extern "C"
