// The Cortex-M4 core interface on the simulated CPU.
#include "cmsis/cortex_m4.h"

#include "machine_state.h"
#include "sim/machine.h"
#include "sim/nvic.h"

using sim::Machine;
using sim::Nvic;

// Matches kCoreMhz, the rate at which the cycle counter below turns virtual nanoseconds into core
// cycles.
uint32_t SystemCoreClock = 180000000u;

namespace {

constexpr uint64_t kCoreMhz = 180;
// Cycle count at the last cortex_cycle_counter_enable; reads subtract it, so the counter starts
// from zero at enable.
uint64_t cycle_counter_base = 0;

Nvic& nvic() { return Machine::instance().nvic(); }
// Device interrupts sit after the 16 core exceptions: IRQ 0 is exception 16, so negative core IRQn
// values land below 16.
int exception_of(IRQn_Type irq) { return static_cast<int>(irq) + 16; }

}  // namespace

extern "C" {

uint32_t __get_PRIMASK(void) { return nvic().primask(); }
void __disable_irq(void) { nvic().set_primask(1); }
void __enable_irq(void) { nvic().set_primask(0); }
uint32_t __get_BASEPRI(void) { return nvic().basepri(); }
void __set_BASEPRI(uint32_t value) { nvic().set_basepri(value); }
uint32_t __get_IPSR(void) { return nvic().ipsr(); }

void __WFI(void) {
  // With every interrupt disabled nothing can wake the core: it is stopped for good.
  if (nvic().primask() != 0) Machine::instance().halt("CPU stopped: wait for interrupt with interrupts disabled");
  // Only reached with interrupts unmasked, since halt never returns.
  Machine::instance().idle_wait();
}

void NVIC_EnableIRQ(IRQn_Type irq) { nvic().enable(exception_of(irq)); }
void NVIC_DisableIRQ(IRQn_Type irq) { nvic().disable(exception_of(irq)); }
uint32_t NVIC_GetEnableIRQ(IRQn_Type irq) { return nvic().enabled(exception_of(irq)) ? 1u : 0u; }
void NVIC_SetPendingIRQ(IRQn_Type irq) { nvic().set_pending(exception_of(irq)); }
void NVIC_ClearPendingIRQ(IRQn_Type irq) { nvic().clear_pending(exception_of(irq)); }
uint32_t NVIC_GetPendingIRQ(IRQn_Type irq) { return nvic().pending(exception_of(irq)) ? 1u : 0u; }

void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) {
  // The priority is clamped to the implemented levels and kept in the top bits of the byte: with 4
  // bits, 20 clamps to 15 and is stored as 0xF0.
  const uint32_t levels = (1u << __NVIC_PRIO_BITS) - 1u;
  const uint32_t level = priority > levels ? levels : priority;
  nvic().set_priority(exception_of(irq), static_cast<uint8_t>(level << (8 - __NVIC_PRIO_BITS)));
}

uint32_t NVIC_GetPriority(IRQn_Type irq) {
  // Undoes the shift in NVIC_SetPriority, so 0xF0 reads back as 15.
  return static_cast<uint32_t>(nvic().priority(exception_of(irq))) >> (8 - __NVIC_PRIO_BITS);
}

void NVIC_SetVector(IRQn_Type irq, CortexHandler handler) { nvic().set_handler(exception_of(irq), handler); }
CortexHandler NVIC_GetVector(IRQn_Type irq) { return nvic().handler(exception_of(irq)); }

// At 1000 ns the base becomes 1000 * 180 / 1000 = 180 cycles.
void cortex_cycle_counter_enable(void) { cycle_counter_base = Machine::instance().now_ns() * kCoreMhz / 1000; }

uint32_t cortex_cycle_counter_read(void) {
  // The 32-bit cast wraps the count every 2^32 cycles, about 23.9 s of virtual time at 180 MHz.
  return static_cast<uint32_t>(Machine::instance().now_ns() * kCoreMhz / 1000 - cycle_counter_base);
}

void cortex_busy_wait_poll(void) { Machine::instance().busy_wait_poll(); }

uint32_t cortex_debugger_attached(void) { return 0; }

}  // extern "C"
