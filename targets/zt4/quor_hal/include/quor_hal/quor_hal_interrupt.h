// Interrupts: the registry of peripheral interrupt routines, the time spent in handlers, and
// the names of the chip's exceptions.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Interrupts served through the registry, with the IRQ that carries each.
typedef enum {
  QuorHalInterruptIdTimer0 = 0,  // IRQ 2
  QuorHalInterruptIdTimer1 = 1,  // IRQ 3
  QuorHalInterruptIdTimer2 = 2,  // IRQ 4
  QuorHalInterruptIdTimer3 = 3,  // IRQ 5
  QuorHalInterruptIdQEI = 4,     // IRQ 49
  QuorHalInterruptIdMax = 5,
} QuorHalInterruptId;

// Urgency of a registered routine; higher is more urgent. Lowest..Highest are the ordinary
// range; KamiSama is above everything the kernel masks and must not call the kernel.
typedef enum {
  QuorHalInterruptPriorityLowest = -3,
  QuorHalInterruptPriorityLower = -2,
  QuorHalInterruptPriorityLow = -1,
  QuorHalInterruptPriorityNormal = 0,
  QuorHalInterruptPriorityHigh = 1,
  QuorHalInterruptPriorityHigher = 2,
  QuorHalInterruptPriorityHighest = 3,
  QuorHalInterruptPriorityKamiSama = 6,
} QuorHalInterruptPriority;

// A registered routine; runs in interrupt context.
typedef void (*QuorHalInterruptISR)(void* context);

typedef struct {
  QuorHalInterruptISR isr;
  void* context;
} QuorHalInterruptISRPair;

typedef struct {
  QuorHalInterruptISRPair isr[QuorHalInterruptIdMax];
  uint32_t counter_time_in_isr_total;  // CPU cycles in measured handlers, wraps
} QuorHalIterrupt;

// SVCall and PendSV priorities, the fault exceptions on; logs "Init OK". Start-up, once.
void quor_hal_interrupt_init(void);

// The NVIC priority level of `priority`: 10 - priority (Normal 10, Highest 7, KamiSama 4).
// Any context.
uint32_t quor_hal_interrupt_nvic_priority(QuorHalInterruptPriority priority);

// With an isr: registers it for `id` at `priority` and enables the interrupt; crashes when the
// id is above 4, the slot is taken, or the priority is neither Lowest..Highest nor KamiSama.
// With a null isr: disables the interrupt and frees the slot. Threads and start-up.
void quor_hal_interrupt_set_isr_ex(QuorHalInterruptId id, QuorHalInterruptPriority priority,
                                   QuorHalInterruptISR isr, void* context);
// set_isr_ex at QuorHalInterruptPriorityNormal.
void quor_hal_interrupt_set_isr(QuorHalInterruptId id, QuorHalInterruptISR isr, void* context);

// CPU cycles spent in the registry's routines and the system tick handler since start
// (`counter_time_in_isr_total`). Wraps around. Threads and interrupts.
uint32_t quor_hal_interrupt_get_time_in_isr_total(void);

// Name of the interrupt with the given exception number (the IPSR value), or null when it has
// none. The text is static. Threads and interrupts.
const char* quor_hal_interrupt_get_name(uint32_t exception_number);

#ifdef __cplusplus
}
#endif
