// Observable state: a lock-protected value whose subscribers hear every change, and the current
// value when they subscribe, so that none misses the state it started from.
//
// Callbacks run in the thread that releases (or subscribes), with the state's non-recursive mutex
// held: a callback must not get, acquire, subscribe to or unsubscribe from the same state, and
// should only hand the work to its own service. Every lock is taken with a limit of 5 s; not
// getting it in time crashes ("quor_check failed"), which turns a dead lock into a report.
// Threads only; every function crashes on a null state or subscription.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorState QuorState;
typedef struct QuorStateSub QuorStateSub;

// `item` points to the value (item_size bytes), valid only during the call.
typedef void (*QuorStateCallback)(const void* item, void* context);

// A state holding `item_size` (non-zero) bytes, all zero. States live as long as their service.
QuorState* quor_state_alloc(size_t item_size);

// Locks the state and returns its value for change in place. Pair with `quor_state_release`.
void* quor_state_acquire(QuorState* state);

// Calls every subscriber, oldest first, with the value, then unlocks. Every release notifies,
// whether the value changed or not. The state must be locked by the caller.
void quor_state_release(QuorState* state);

// Copies the value (item_size bytes) into `item_out`.
void quor_state_get(QuorState* state, void* item_out);

// Adds a subscriber (callback not null) behind the earlier ones and calls it once, before
// returning, with the current value. Free the result with `quor_state_unsubscribe`.
QuorStateSub* quor_state_subscribe(QuorState* state, QuorStateCallback callback, void* context);

// Removes and releases the subscription; its callback is not called again.
void quor_state_unsubscribe(QuorStateSub* sub);

#ifdef __cplusplus
}
#endif
