// The event loop's records, shared by the files of the event-loop module only.
#pragma once

#include <stdint.h>

#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_thread.h"
#include "quor_event_loop_map.h"

// The loop's task-notification slot (slot 1 belongs to the thread flags).
inline constexpr uint32_t kQuorEventLoopNotifyIndex = 2;

typedef enum {
  QuorEventLoopProcessStatusComplete = 0,
  QuorEventLoopProcessStatusIncomplete = 1,
  QuorEventLoopProcessStatusFreeLater = 2,
} QuorEventLoopProcessStatus;

typedef enum {
  QuorEventLoopTimerRequestNone = 0,
  QuorEventLoopTimerRequestStart = 1,
  QuorEventLoopTimerRequestStop = 2,
  QuorEventLoopTimerRequestFree = 3,
} QuorEventLoopTimerRequest;

// One subscription. `owner` is null once the subscription was removed from inside its own
// callback: the loop releases it after the callback returned.
struct QuorEventLoopItem {
  QuorEventLoop* owner;
  uint32_t event;
  QuorEventLoopObject* object;
  const QuorEventLoopContract* contract;
  QuorEventLoopEventCallback callback;
  void* callback_context;
  QuorEventLoopMapNode map_node;  // keyed by `object`
  // Waiting list (FIFO of subscriptions whose object signalled readiness).
  QuorEventLoopItem* waiting_next;
  QuorEventLoopItem* waiting_prev;
  bool waiting;
};

struct QuorEventLoopTimer {
  QuorEventLoop* owner;
  QuorEventLoopTimerCallback callback;
  void* context;
  uint32_t interval;       // ticks
  uint32_t start_time;     // tick the current interval is measured from
  uint32_t next_interval;  // interval asked for by the last start request
  // Timer list (active timers by remaining time).
  QuorEventLoopTimer* list_next;
  QuorEventLoopTimer* list_prev;
  // Timer queue (timers with a request not yet applied).
  QuorEventLoopTimer* queue_next;
  QuorEventLoopTimer* queue_prev;
  QuorEventLoopTimerRequest request;
  bool active;
  bool periodic;
};

struct QuorEventLoopPendingEntry {
  QuorEventLoopPendingCallback callback;
  void* context;
  QuorEventLoopPendingEntry* next;
};

struct QuorEventLoopCustom {
  uint32_t events;  // raised and not yet delivered
  QuorEventLoopCustomCallback callback;
  void* context;
};

struct QuorEventLoop {
  QuorThreadId thread_id;
  volatile QuorEventLoopState state;
  QuorEventLoopItem* current_item;  // the subscription whose callback runs, or null
  QuorEventLoopMap tree;            // object address -> subscription
  QuorEventLoopItem* waiting_head;
  QuorEventLoopItem* waiting_tail;
  QuorEventLoopTimer* timer_list_head;
  QuorEventLoopTimer* timer_list_tail;
  QuorEventLoopTimer* timer_queue_head;
  QuorEventLoopTimer* timer_queue_tail;
  size_t timer_count;  // allocated and not yet released
  QuorEventLoopPendingEntry* pending_head;
  QuorEventLoopPendingEntry* pending_tail;
  QuorEventLoopCustom custom;
  bool owns_signal_callback;  // this loop installed the thread's signal callback
};

// Crashes unless the caller is the loop's owner thread.
void quor_event_loop_check_owner(const QuorEventLoop* loop);

// Raises `flags` in the owner's notification slot. Threads and interrupts.
void quor_event_loop_raise(QuorEventLoop* loop, uint32_t flags);

// Serves the front of the waiting list (the Event flag's work).
void quor_event_loop_serve_one(QuorEventLoop* loop);

// Applies every queued timer request, in queue order (the Timer flag's work).
void quor_event_loop_timers_apply(QuorEventLoop* loop);
// Fires the front timer if it is due and no stop or free of it is queued.
void quor_event_loop_timers_fire_one(QuorEventLoop* loop);
// Ticks until the front timer is due (0 if it is), or portMAX_DELAY without an active timer.
uint32_t quor_event_loop_timers_wait_time(const QuorEventLoop* loop);
