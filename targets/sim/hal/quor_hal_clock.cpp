// The clock tree. The simulated core runs at its final 180 MHz from reset (SystemCoreClock is
// the machine's), so there are no PLLs to switch; what remains is the system tick's priority
// and handler.
#include "cmsis/cortex_m4.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor_hal_handlers.h"
#include "quor_hal_steps.h"

namespace {

constexpr uint32_t kLowestPriority = (1u << __NVIC_PRIO_BITS) - 1u;

}  // namespace

extern "C" {

void quor_hal_clock_init_early(void) {}

void quor_hal_clock_init(void) {
  // The kernel put its tick handler in the vector table when the scheduler started; the
  // device's own handler measures the tick and calls it.
  QUOR_CRITICAL_ENTER();
  NVIC_SetPriority(SysTick_IRQn, kLowestPriority);
  NVIC_SetVector(SysTick_IRQn, SysTick_Handler);
  QUOR_CRITICAL_EXIT();
  QUOR_LOG_I("QuorHalClock", "Init OK");
}

}  // extern "C"
