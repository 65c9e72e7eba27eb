// Counting and binary semaphores; an event loop can wait for a token (In) or for room (Out).
#pragma once

#include <stdint.h>

#include "quor/core/quor_event_loop_link.h"
#include "quor/core/quor_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorSemaphore QuorSemaphore;

// A semaphore holding at most `max_count` tokens, `initial_count` of them available.
// Requires max_count > 0 and initial_count <= max_count. Crashes in an ISR.
QuorSemaphore* quor_semaphore_alloc(uint32_t max_count, uint32_t initial_count);
// Crashes in an ISR or while an event loop is subscribed to it.
void quor_semaphore_free(QuorSemaphore* semaphore);

// Takes a token, waiting up to `timeout` ticks. `QuorStatusErrorTimeout` when none came in time
// (`QuorStatusErrorResource` with timeout 0). In an ISR only timeout 0 is allowed
// (`QuorStatusErrorParameter` otherwise). Threads and interrupts.
QuorStatus quor_semaphore_acquire(QuorSemaphore* semaphore, QuorWait timeout);
// Returns a token; `QuorStatusErrorResource` when all are already there. Threads and interrupts.
QuorStatus quor_semaphore_release(QuorSemaphore* semaphore);

// Tokens available, and tokens missing (max - available). Threads and interrupts.
uint32_t quor_semaphore_get_count(QuorSemaphore* semaphore);
uint32_t quor_semaphore_get_space(QuorSemaphore* semaphore);

// For event-loop subscriptions: In while a token is available, Out while one is missing.
extern const QuorEventLoopContract quor_semaphore_event_loop_contract;

#ifdef __cplusplus
}
#endif
