// The interrupt registry: peripheral routines by id, their priorities, and the cycles spent in
// them and in the system tick.
#include "quor_hal/quor_hal_interrupt.h"

#include <stddef.h>

#include "cmsis/cortex_m4.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor_hal_handlers.h"

// The kernel's tick, which the device's SysTick handler calls.
extern "C" void xPortSysTickHandler(void);

namespace {

constexpr uint32_t kFirstIrqException = 16;  // IRQ n is exception n + 16
// Level that QuorHalInterruptPriorityNormal maps to; every other priority is an offset from it
// (see quor_hal_interrupt_nvic_priority).
constexpr uint32_t kPriorityOfNormal = 10;
// Level 0 is the most urgent on Cortex-M, so a supervisor call is not held off by any registered
// routine.
constexpr uint32_t kSvcallPriority = 0;
// Above every level the registry hands out (4 to 13), so PendSV runs only once registered routines
// have finished.
constexpr uint32_t kPendsvPriority = 15;

// Indexed by QuorHalInterruptId, so its order must match the enum: Timer0 to Timer3 on IRQs 2 to
// 5, then QEI on 49. These match the TIMER0 to TIMER3 and QEI names below.
constexpr IRQn_Type kIrqOfId[QuorHalInterruptIdMax] = {2, 3, 4, 5, 49};

// set_isr_ex writes this under a critical section, while the handlers read it from interrupt
// context.
QuorHalIterrupt registry;

void add_cycles(uint32_t cycles) {
  // Handlers nest: an atomic add keeps a preempting handler's time from being lost.
  __atomic_fetch_add(&registry.counter_time_in_isr_total, cycles, __ATOMIC_RELAXED);
}

// The cycle difference is unsigned, so it stays right even if the counter wraps between the two
// reads. A line that is enabled without a routine fails the check before anything is called.
void dispatch(QuorHalInterruptId id) {
  const uint32_t start = cortex_cycle_counter_read();
  const QuorHalInterruptISRPair pair = registry.isr[id];
  quor_check(pair.isr != nullptr);
  pair.isr(pair.context);
  add_cycles(cortex_cycle_counter_read() - start);
}

struct InterruptName {
  uint32_t exception_number;
  const char* name;
};

constexpr uint32_t irq(uint32_t number) { return kFirstIrqException + number; }

// The chip's exceptions that have a name; the rest are reported by number.
constexpr InterruptName kInterruptNames[] = {
    {2, "NMI"},
    {3, "HardFault"},
    {4, "MemMgmt"},
    {5, "BusFault"},
    {6, "UsageFault"},
    {11, "SVC"},
    {12, "DebugMon"},
    {14, "PendSV"},
    {15, "SysTick"},
    {irq(2), "TIMER0"},
    {irq(3), "TIMER1"},
    {irq(4), "TIMER2"},
    {irq(5), "TIMER3"},
    {irq(10), "UDMA1"},
    {irq(12), "ULPSS_UART"},
    {irq(18), "ULP_EGPIO_PIN"},
    {irq(19), "ULP_EGPIO_GROUP"},
    {irq(21), "NPSS_GPIO"},
    {irq(31), "GPDMA"},
    {irq(33), "UDMA0"},
    {irq(38), "USART0"},
    {irq(39), "UART1"},
    {irq(48), "MCPWM"},
    {irq(49), "QEI"},
    {irq(50), "EGPIO_GROUP_0"},
    {irq(51), "EGPIO_GROUP_1"},
    {irq(52), "EGPIO_PIN_0"},
    {irq(53), "EGPIO_PIN_1"},
    {irq(54), "EGPIO_PIN_2"},
    {irq(55), "EGPIO_PIN_3"},
    {irq(56), "EGPIO_PIN_4"},
    {irq(57), "EGPIO_PIN_5"},
    {irq(58), "EGPIO_PIN_6"},
    {irq(59), "EGPIO_PIN_7"},
    {irq(60), "QSPI"},
};

}  // namespace

extern "C" {

// SVCall and PendSV get their levels here. The three fault exceptions are enabled inside the same
// critical section.
void quor_hal_interrupt_init(void) {
  QUOR_CRITICAL_ENTER();
  NVIC_SetPriority(SVCall_IRQn, kSvcallPriority);
  NVIC_SetPriority(PendSV_IRQn, kPendsvPriority);
  // Without these the three faults escalate to HardFault.
  NVIC_EnableIRQ(UsageFault_IRQn);
  NVIC_EnableIRQ(BusFault_IRQn);
  NVIC_EnableIRQ(MemoryManagement_IRQn);
  QUOR_CRITICAL_EXIT();
  QUOR_LOG_I("QuorHalInterrupt", "Init OK");
}

// Level = 10 - priority, computed in signed arithmetic. For example, Highest (3) gives 7 and
// Lowest (-3) gives 13.
uint32_t quor_hal_interrupt_nvic_priority(QuorHalInterruptPriority priority) {
  return static_cast<uint32_t>(static_cast<int32_t>(kPriorityOfNormal) - priority);
}

void quor_hal_interrupt_set_isr_ex(QuorHalInterruptId id, QuorHalInterruptPriority priority,
                                   QuorHalInterruptISR isr, void* context) {
  quor_check(static_cast<uint32_t>(id) < QuorHalInterruptIdMax);
  // Only Lowest to Highest, or KamiSama on its own, are accepted. Values in the gap between them
  // fail.
  quor_check((priority >= QuorHalInterruptPriorityLowest && priority <= QuorHalInterruptPriorityHighest) ||
             priority == QuorHalInterruptPriorityKamiSama);
  const IRQn_Type irqn = kIrqOfId[id];
  QuorHalInterruptISRPair& slot = registry.isr[id];
  QUOR_CRITICAL_ENTER();
  // A non-null routine only fills an empty slot. For a taken slot the NVIC is left alone, and the
  // check fails only after the critical section has been left.
  if (isr != nullptr) {
    const bool taken = slot.isr != nullptr;
    if (!taken) {
      slot = QuorHalInterruptISRPair{isr, context};
      // Clearing first keeps an old request from running the new routine the moment the line is
      // enabled.
      NVIC_ClearPendingIRQ(irqn);
      NVIC_SetPriority(irqn, quor_hal_interrupt_nvic_priority(priority));
      NVIC_EnableIRQ(irqn);
    }
    QUOR_CRITICAL_EXIT();
    quor_check(!taken);
    return;
  }
  // The line is disabled and cleared before the slot is emptied, so dispatch can never find the
  // slot empty on a live line.
  NVIC_DisableIRQ(irqn);
  NVIC_ClearPendingIRQ(irqn);
  slot = QuorHalInterruptISRPair{nullptr, nullptr};
  QUOR_CRITICAL_EXIT();
}

void quor_hal_interrupt_set_isr(QuorHalInterruptId id, QuorHalInterruptISR isr, void* context) {
  quor_hal_interrupt_set_isr_ex(id, QuorHalInterruptPriorityNormal, isr, context);
}

// The difference of two reads gives the cycles spent in handlers between them.
uint32_t quor_hal_interrupt_get_time_in_isr_total(void) {
  return __atomic_load_n(&registry.counter_time_in_isr_total, __ATOMIC_RELAXED);
}

// Linear search over the named table. Unnamed numbers return nullptr, and the caller reports those
// by number.
const char* quor_hal_interrupt_get_name(uint32_t exception_number) {
  for (const InterruptName& entry : kInterruptNames) {
    if (entry.exception_number == exception_number) return entry.name;
  }
  return nullptr;
}

void quor_hal_interrupt_timer0_handler(void) { dispatch(QuorHalInterruptIdTimer0); }
void quor_hal_interrupt_timer1_handler(void) { dispatch(QuorHalInterruptIdTimer1); }
void quor_hal_interrupt_timer2_handler(void) { dispatch(QuorHalInterruptIdTimer2); }
void quor_hal_interrupt_timer3_handler(void) { dispatch(QuorHalInterruptIdTimer3); }
void quor_hal_interrupt_qei_handler(void) { dispatch(QuorHalInterruptIdQEI); }

// The kernel tick's cycles are added to the same total as the registry's routines.
void SysTick_Handler(void) {
  const uint32_t start = cortex_cycle_counter_read();
  xPortSysTickHandler();
  add_cycles(cortex_cycle_counter_read() - start);
}

}  // extern "C"
