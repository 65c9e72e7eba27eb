/*
 * Holds a fixed-size shared value behind a mutex and tells subscribers of each change. One
 * allocation holds the header and then item_size bytes, zeroed at alloc. A writer calls acquire to
 * lock and get the value pointer, changes it, then calls release. Release calls each subscriber,
 * oldest first, with the lock still held, then unlocks. A new subscriber is appended and hears the
 * current value at once under the lock. Every lock waits at most kLockLimit and crashes if the
 * lock is not obtained.
 */
#include "quor/core/quor_state.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_mutex.h"

struct QuorStateSub {
  QuorState* state;
  QuorStateCallback callback;
  void* context;
  QuorStateSub* next;
  QuorStateSub* prev;
};

// One allocation: this header, then the value (`item_size` bytes).
struct alignas(8) QuorState {
  QuorMutex* mutex;
  QuorStateSub* sub_head;  // oldest first
  QuorStateSub* sub_tail;
  size_t item_size;
};

namespace {

// A lock not obtained in this time is taken for a dead lock, which must show up as a crash
// report rather than as a silently frozen service.
constexpr QuorWait kLockLimit = 5000;

uint8_t* value(QuorState* state) {
  return reinterpret_cast<uint8_t*>(state + 1);
}

void lock(QuorState* state) {
  quor_check(quor_mutex_acquire(state->mutex, kLockLimit) == QuorStatusOk);
}

void unlock(QuorState* state) {
  quor_check(quor_mutex_release(state->mutex) == QuorStatusOk);
}

}  // namespace

QuorState* quor_state_alloc(size_t item_size) {
  quor_check(item_size != 0);
  auto* state = static_cast<QuorState*>(malloc(sizeof(QuorState) + item_size));
  state->mutex = quor_mutex_alloc(QuorMutexTypeNormal);
  state->item_size = item_size;
  memset(value(state), 0, item_size);
  return state;
}

void* quor_state_acquire(QuorState* state) {
  quor_check(state);
  lock(state);
  return value(state);
}

void quor_state_release(QuorState* state) {
  quor_check(state);
  // Release must follow acquire: a mutex with no holder means nothing was acquired. The check
  // accepts any holder, not only the calling thread.
  quor_check(quor_mutex_get_owner(state->mutex) != nullptr);
  for (QuorStateSub* sub = state->sub_head; sub; sub = sub->next) {
    // Callbacks run under the lock, so a callback that calls get or acquire on this state waits
    // out kLockLimit and crashes.
    sub->callback(value(state), sub->context);
  }
  unlock(state);
}

void quor_state_get(QuorState* state, void* item_out) {
  quor_check(state);
  quor_check(item_out);
  lock(state);
  memcpy(item_out, value(state), state->item_size);
  unlock(state);
}

QuorStateSub* quor_state_subscribe(QuorState* state, QuorStateCallback callback, void* context) {
  quor_check(state);
  quor_check(callback);
  auto* sub = static_cast<QuorStateSub*>(malloc(sizeof(QuorStateSub)));
  sub->state = state;
  sub->callback = callback;
  sub->context = context;
  lock(state);
  sub->prev = state->sub_tail;
  if (state->sub_tail) {
    state->sub_tail->next = sub;
  } else {
    state->sub_head = sub;
  }
  state->sub_tail = sub;
  // Delivered before unlocking, so the new subscriber hears the current value before any later
  // release changes it.
  callback(value(state), context);
  unlock(state);
  return sub;
}

void quor_state_unsubscribe(QuorStateSub* sub) {
  quor_check(sub);
  QuorState* state = sub->state;
  lock(state);
  if (sub->prev) {
    sub->prev->next = sub->next;
  } else {
    state->sub_head = sub->next;
  }
  if (sub->next) {
    sub->next->prev = sub->prev;
  } else {
    state->sub_tail = sub->prev;
  }
  unlock(state);
  // Freed after unlocking; the node is already unlinked, so no release can reach it.
  free(sub);
}
