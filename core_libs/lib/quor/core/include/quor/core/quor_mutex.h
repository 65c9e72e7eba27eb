// Mutexes, normal or recursive, with priority inheritance.
#pragma once

#include <stdint.h>

#include "quor/core/quor_status.h"
#include "quor/core/quor_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  QuorMutexTypeNormal = 0,
  QuorMutexTypeRecursive = 1,  // the holder may take it again; it is free after as many releases
} QuorMutexType;

typedef struct QuorMutex QuorMutex;

// Crashes in an ISR or for an unknown type. Free with `quor_mutex_free`.
QuorMutex* quor_mutex_alloc(QuorMutexType type);
// Crashes in an ISR or while an event loop is subscribed to it.
void quor_mutex_free(QuorMutex* mutex);

// Takes the mutex, waiting up to `timeout` ticks. `QuorStatusErrorTimeout` when not obtained in
// time (`QuorStatusErrorResource` with timeout 0), `QuorStatusErrorISR` in an ISR.
QuorStatus quor_mutex_acquire(QuorMutex* mutex, QuorWait timeout);
// `QuorStatusErrorResource` when the caller does not hold it, `QuorStatusErrorISR` in an ISR.
QuorStatus quor_mutex_release(QuorMutex* mutex);

// The holder, or null. Threads and interrupts.
QuorThreadId quor_mutex_get_owner(QuorMutex* mutex);

#ifdef __cplusplus
}
#endif
