// Event flags: a group of 24 flag bits that threads can wait for.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorEventFlag QuorEventFlag;

// Only the low 24 bits may be used; every operation crashes for a bit at or above 0x01000000.
#define QUOR_EVENT_FLAG_BITS_MASK 0x00FFFFFFu

// Crashes in an ISR. Free with `quor_event_flag_free`.
QuorEventFlag* quor_event_flag_alloc(void);
// Crashes in an ISR or while an event loop is subscribed to it.
void quor_event_flag_free(QuorEventFlag* flag);

// Sets `flags`. In a thread returns the group's value after setting (bits a woken waiter
// consumed may already be gone). In an ISR the kernel applies the change shortly after, on its
// timer service thread, and the result is `flags`, or `QuorFlagErrorResource` if it could not
// be deferred. Threads and interrupts.
uint32_t quor_event_flag_set(QuorEventFlag* flag, uint32_t flags);

// Clears `flags`; returns the group's value before clearing (`QuorFlagErrorResource` if an ISR
// clear could not be deferred). Threads and interrupts.
uint32_t quor_event_flag_clear(QuorEventFlag* flag, uint32_t flags);

// Waits up to `timeout` ticks until any (`QuorFlagWaitAny`) or all (`QuorFlagWaitAll`) of
// `flags` are set; returns the group's value seen. The awaited bits are cleared unless
// `QuorFlagNoClear` is given. Not satisfied: `QuorFlagErrorTimeout` (or `QuorFlagErrorResource`
// with timeout 0). Crashes in an ISR.
uint32_t quor_event_flag_wait(QuorEventFlag* flag, uint32_t flags, uint32_t options,
                              uint32_t timeout);

#ifdef __cplusplus
}
#endif
