// Software timers. Callbacks run on the kernel's timer service thread ("TimersSrv", priority
// 30), one at a time, so they must be short and must not block.
//
// Every function crashes in an ISR, with interrupts masked, or for a null timer.
#pragma once

#include <stdint.h>

#include "quor/core/quor_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*QuorTimerCallback)(void* context);

typedef enum {
  QuorTimerTypeOnce = 0,      // fires once per start
  QuorTimerTypePeriodic = 1,  // fires every period until stopped
} QuorTimerType;

typedef struct QuorTimer QuorTimer;

// A stopped timer; `callback` must not be null. Free with `quor_timer_free`.
QuorTimer* quor_timer_alloc(QuorTimerCallback callback, QuorTimerType type, void* context);
// Stops and deletes the timer and waits until the timer thread has dropped it, so its callback
// cannot run afterwards. Not from a timer callback.
void quor_timer_free(QuorTimer* timer);

// Starts the timer to fire in `ticks` ticks (and then every `ticks` ticks if periodic),
// restarting it if it runs. `ticks` must not be `QuorWaitForever`. `QuorStatusErrorResource`
// if the request could not be queued to the timer thread.
QuorStatus quor_timer_start(QuorTimer* timer, uint32_t ticks);
// Stops the timer. Always `QuorStatusOk`.
QuorStatus quor_timer_stop(QuorTimer* timer);

// Returns once the timer thread has handled every timer request queued before. Requests are
// handled in order, so e.g. after stop and flush the callback is not running and will not run.
// Not from a timer callback (it would wait for itself).
void quor_timer_flush(void);

#ifdef __cplusplus
}
#endif
