// Kernel state, scheduler locking, ticks, delays and critical sections.
//
// A tick is 1 ms. Unless a function says otherwise it may be called from threads only.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// True in interrupt context. In a thread: true while interrupts are disabled (PRIMASK), but only
// once the scheduler has started; before that, false. Threads and interrupts.
bool quor_kernel_is_irq_or_masked(void);

// True while the scheduler runs (started and not suspended). Threads and interrupts.
bool quor_kernel_is_running(void);

// Suspends the scheduler. Returns 1 if it was already suspended (it stays so), 0 after
// suspending a running scheduler, -1 if the scheduler has not started (nothing done).
// Pass the result to `quor_kernel_restore_lock` to undo exactly this call. Crashes in an ISR.
int32_t quor_kernel_lock(void);

// Brings the scheduler back to the state `lock` (a result of `quor_kernel_lock`): 1 leaves it
// suspended (suspending it if it runs) and returns 1; 0 resumes it and returns 0, or -1 if it is
// still not running afterwards. Any other value, or a scheduler that has not started: -1.
// Crashes in an ISR.
int32_t quor_kernel_restore_lock(int32_t lock);

// Ticks per second: 1000.
uint32_t quor_kernel_get_tick_frequency(void);

// Ticks since the scheduler started. Threads and interrupts.
uint32_t quor_get_tick(void);

// Milliseconds to ticks (the identity at 1000 Hz). Threads and interrupts.
uint32_t quor_ms_to_ticks(uint32_t milliseconds);

// Blocks the calling thread for `ticks` ticks; 0 only yields. Crashes in an ISR, with interrupts
// masked, or in the idle thread.
void quor_delay_tick(uint32_t ticks);

// Waits at least `milliseconds`. In a thread with the scheduler running and interrupts enabled
// it blocks for one tick more than asked (a tick may be about to end), 0 yields. Otherwise (ISR,
// interrupts masked, scheduler not running) it busy-waits. Threads and interrupts.
void quor_delay_ms(uint32_t milliseconds);

// Busy-waits at least `microseconds`; the CPU is not given up. Threads and interrupts.
void quor_delay_us(uint32_t microseconds);

// What `__quor_critical_enter` did, for `__quor_critical_exit`.
typedef struct {
  uint32_t isrm;        // from ISR/masked: BASEPRI before entering; before the scheduler: PRIMASK
  bool from_isr;        // entered in interrupt context or with interrupts masked
  bool kernel_running;  // the scheduler had started
} __QuorCriticalInfo;

// Critical section: no interrupt up to the kernel's limit and no other thread runs until the
// matching exit. From an ISR or masked context it raises the mask level (BASEPRI) to the
// kernel's limit; in a thread after the scheduler started it enters the kernel's (nesting)
// critical section; before the scheduler it disables interrupts (nesting: an inner exit leaves
// them disabled). Pair every enter with one exit
// in the same context, passing the token back. Threads and interrupts.
__QuorCriticalInfo __quor_critical_enter(void);
void __quor_critical_exit(__QuorCriticalInfo info);

#define QUOR_CRITICAL_ENTER() __QuorCriticalInfo __quor_critical_info = __quor_critical_enter()
#define QUOR_CRITICAL_EXIT() __quor_critical_exit(__quor_critical_info)

#ifdef __cplusplus
}
#endif
