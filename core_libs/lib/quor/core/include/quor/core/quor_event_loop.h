// The event loop: the single-threaded dispatcher every long-lived service runs on.
//
// A service thread allocates a loop, subscribes its message queues, stream buffers and
// semaphores, creates loop timers, and calls `quor_event_loop_run`, which returns only after a
// stop. Every callback runs in the loop's thread (its owner), one at a time.
//
// Guarantees callers rely on:
// - each pass of the loop serves at most one ready subscription and fires at most one timer, so
//   a flood on one object starves neither the others nor the timers;
// - a level-triggered callback that leaves its object ready is called again on a later pass,
//   after every other ready subscription had its turn; an edge-triggered one is called once per
//   signalled change and must drain what it wants itself;
// - timers due at the same moment fire in the order they were started; a periodic timer that
//   missed periods fires once for them and keeps its phase;
// - custom event bits raised several times before the loop gets to them arrive in one call.
//
// The loop sleeps on task-notification slot 2 of its thread: code running in a loop thread must
// not use that slot for anything else.
//
// Misuse crashes ("quor_check failed"): null loops, objects, timers or callbacks; owner-only
// operations called from another thread; a second subscription of one object in one loop, or a
// second subscriber for one direction of an object; an event with no or two directions;
// unsubscribing an object that is not subscribed; freeing a running loop, or one with timers or
// waiting subscriptions left; any request on a timer after its free request.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "quor/core/quor_event_loop_link.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_stream_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorEventLoop QuorEventLoop;
typedef struct QuorEventLoopTimer QuorEventLoopTimer;

// Bits in the loop thread's notification slot 2, one per kind of work.
typedef enum {
  QuorEventLoopFlagEvent = 0x01u,    // a subscribed object is waiting to be served
  QuorEventLoopFlagStop = 0x02u,     // leave `quor_event_loop_run`
  QuorEventLoopFlagTimer = 0x04u,    // timer requests are queued
  QuorEventLoopFlagPending = 0x08u,  // callbacks are pended
  QuorEventLoopFlagCustom = 0x10u,   // custom event bits are waiting
} QuorEventLoopFlag;

#define QUOR_EVENT_LOOP_FLAGS_ALL 0x1Fu

typedef enum {
  QuorEventLoopStateStopped = 0,
  QuorEventLoopStateRunning = 1,
} QuorEventLoopState;

typedef enum {
  QuorEventLoopTimerTypeOnce = 0,
  QuorEventLoopTimerTypePeriodic = 1,
} QuorEventLoopTimerType;

// Called in the loop's thread when `object` is ready for the subscribed direction.
typedef void (*QuorEventLoopEventCallback)(QuorEventLoopObject* object, void* context);
typedef void (*QuorEventLoopTimerCallback)(void* context);
typedef void (*QuorEventLoopPendingCallback)(void* context);
// `events`: every custom bit raised since the last call.
typedef void (*QuorEventLoopCustomCallback)(uint32_t events, void* context);

// --- The loop ----------------------------------------------------------------------------------

// A Stopped loop owned by the calling thread, which must be a QuorThread. Clears the thread's
// notification slot 2. If the thread has no signal callback yet, installs one that stops the
// loop on QuorSignalExit (and declines every other signal).
QuorEventLoop* quor_event_loop_alloc(void);

// Owner thread only; the loop must be Stopped. Applies the timer requests still queued, then
// requires every timer freed and every object unsubscribed (so no subscription waits); drops
// pended callbacks that never ran. Logs "Some events were not processed: 0x%lx" (Debug,
// "QuorEventLoop") when work was raised and not served. Removes the loop's signal callback if it
// is still installed.
void quor_event_loop_free(QuorEventLoop* loop);

// Owner thread only. Serves events until a stop; work raised in the same wake-up as the stop
// is not done in this run, but left for the next one. May be called again after it returned.
void quor_event_loop_run(QuorEventLoop* loop);

// Makes `quor_event_loop_run` return at its next pass. Threads and interrupts.
void quor_event_loop_stop(QuorEventLoop* loop);

// --- Subscriptions (owner thread only) -----------------------------------------------------------

// `event`: exactly one of QuorEventLoopEventIn / QuorEventLoopEventOut, plus optionally
// QuorEventLoopEventFlagEdge (called once per notified change instead of while the object stays
// ready; no call for a state that was already there when subscribing) and
// QuorEventLoopEventFlagOnce (unsubscribed before its first call). A level-triggered subscription
// of an object that is already ready is served on the first pass.
void quor_event_loop_subscribe_message_queue(QuorEventLoop* loop, QuorMessageQueue* queue,
                                             uint32_t event, QuorEventLoopEventCallback callback,
                                             void* context);
void quor_event_loop_subscribe_stream_buffer(QuorEventLoop* loop, QuorStreamBuffer* buffer,
                                             uint32_t event, QuorEventLoopEventCallback callback,
                                             void* context);
void quor_event_loop_subscribe_semaphore(QuorEventLoop* loop, QuorSemaphore* semaphore,
                                         uint32_t event, QuorEventLoopEventCallback callback,
                                         void* context);

// Removes the subscription of `object`, which must be subscribed to this loop. Its callback is
// not called again; called from that very callback, the subscription is released once the
// callback returned. Afterwards the object may be freed.
void quor_event_loop_unsubscribe(QuorEventLoop* loop, QuorEventLoopObject* object);

bool quor_event_loop_is_subscribed(QuorEventLoop* loop, QuorEventLoopObject* object);

// --- Pended callbacks and custom events ----------------------------------------------------------

// Owner thread only. Runs `callback(context)` on a coming pass, after callbacks pended earlier;
// callbacks pended by a pended callback run in the same pass. Allocates one queue entry.
void quor_event_loop_pend_callback(QuorEventLoop* loop, QuorEventLoopPendingCallback callback,
                                   void* context);

// Owner thread only. Bits raised before the callback was set are delivered on a coming pass;
// without a callback, bits accumulate.
void quor_event_loop_set_custom_event_callback(QuorEventLoop* loop,
                                               QuorEventLoopCustomCallback callback,
                                               void* context);

// ORs `events` into the loop's custom bits; the custom callback receives them all in one call.
// This is how interrupt handlers and other threads hand work to a service. Threads and
// interrupts.
void quor_event_loop_set_custom_event(QuorEventLoop* loop, uint32_t events);

// --- Timers (owner thread of the timer's loop only) ----------------------------------------------

// An inactive timer of `loop`. Timers run their callback in the loop's thread; each must be freed
// with `quor_event_loop_timer_free` before the loop is freed.
QuorEventLoopTimer* quor_event_loop_timer_alloc(QuorEventLoop* loop,
                                                QuorEventLoopTimerCallback callback,
                                                QuorEventLoopTimerType type, void* context);

// Start, stop and free are requests applied at the loop's next pass, in the order they were made
// (a newer request on the same timer replaces a queued one). Start measures `interval` ticks from
// the moment the request is applied; starting a running timer restarts it with the new interval.
// After free the timer must not be used.
void quor_event_loop_timer_start(QuorEventLoopTimer* timer, uint32_t interval);
void quor_event_loop_timer_stop(QuorEventLoopTimer* timer);
void quor_event_loop_timer_free(QuorEventLoopTimer* timer);

// True while the timer is armed. A start or stop that is still queued is not yet reflected.
bool quor_event_loop_timer_is_running(QuorEventLoopTimer* timer);

#ifdef __cplusplus
}
#endif
