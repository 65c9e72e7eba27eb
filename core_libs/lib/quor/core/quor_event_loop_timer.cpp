// Loop timers. Start, stop and free only queue a request; the loop applies the queue at its next
// pass, so the timer list is changed by the loop alone and between callbacks only. All of it is
// owner-thread work and needs no lock.
#include <rtos/freertos.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_kernel.h"
#include "quor_event_loop_internal.h"

namespace {

using Timer = QuorEventLoopTimer;

// Time left before the timer is due, clamped at zero once the interval has passed; for example a
// start of 0xFFFFFFF0 and a now of 0x10 give an elapsed 32 even though the counter wrapped, so an
// interval of 50 leaves 18.
uint32_t remaining(const Timer* timer, uint32_t now) {
  // Unsigned differences stay right across the wrap of the tick counter.
  const uint32_t elapsed = now - timer->start_time;
  return elapsed >= timer->interval ? 0 : timer->interval - elapsed;
}

// Unlinks the timer from the due-ordered list, moving the head or tail when it sits at either end;
// clearing its own links leaves nothing pointing back into the list.
void list_remove(QuorEventLoop* loop, Timer* timer) {
  if (timer->list_prev) {
    timer->list_prev->list_next = timer->list_next;
  } else {
    loop->timer_list_head = timer->list_next;
  }
  if (timer->list_next) {
    timer->list_next->list_prev = timer->list_prev;
  } else {
    loop->timer_list_tail = timer->list_prev;
  }
  timer->list_next = nullptr;
  timer->list_prev = nullptr;
}

// After the last timer due no later than this one: timers due together fire in start order.
void list_insert(QuorEventLoop* loop, Timer* timer, uint32_t now) {
  // The list stays ascending by time left, soonest at the head; scanning back from the tail over
  // remaining values 5, 10, 10 with own 10 stops at the second 10 and links the timer after it.
  const uint32_t own = remaining(timer, now);
  Timer* before = loop->timer_list_tail;
  while (before && remaining(before, now) > own) before = before->list_prev;
  timer->list_prev = before;
  timer->list_next = before ? before->list_next : loop->timer_list_head;
  if (timer->list_next) {
    timer->list_next->list_prev = timer;
  } else {
    loop->timer_list_tail = timer;
  }
  if (before) {
    before->list_next = timer;
  } else {
    loop->timer_list_head = timer;
  }
}

// Same unlinking as list_remove, but over the separate queue links, so a timer can sit in the due
// list and the request queue at once.
void queue_remove(QuorEventLoop* loop, Timer* timer) {
  if (timer->queue_prev) {
    timer->queue_prev->queue_next = timer->queue_next;
  } else {
    loop->timer_queue_head = timer->queue_next;
  }
  if (timer->queue_next) {
    timer->queue_next->queue_prev = timer->queue_prev;
  } else {
    loop->timer_queue_tail = timer->queue_prev;
  }
  timer->queue_next = nullptr;
  timer->queue_prev = nullptr;
}

void queue_append(QuorEventLoop* loop, Timer* timer) {
  timer->queue_next = nullptr;
  timer->queue_prev = loop->timer_queue_tail;
  if (loop->timer_queue_tail) {
    loop->timer_queue_tail->queue_next = timer;
  } else {
    loop->timer_queue_head = timer;
  }
  loop->timer_queue_tail = timer;
}

// Records `request`, replacing one still queued (the timer then moves to the back of the queue).
void request(Timer* timer, QuorEventLoopTimerRequest request) {
  // A timer already queued is taken out before being appended, so it never appears twice; a stop
  // after a start in the same pass leaves only the stop to apply.
  quor_check(timer);
  QuorEventLoop* loop = timer->owner;
  quor_event_loop_check_owner(loop);
  // Once free is requested the timer may not be touched again: any further request fails this
  // check.
  quor_check(timer->request != QuorEventLoopTimerRequestFree);
  if (timer->request != QuorEventLoopTimerRequestNone) queue_remove(loop, timer);
  timer->request = request;
  queue_append(loop, timer);
  // Signals the loop through its timer flag that a request is waiting.
  quor_event_loop_raise(loop, QuorEventLoopFlagTimer);
}

uint32_t now() {
  return quor_get_tick();
}

}  // namespace

// The new timer joins neither the list nor the queue until started; timer_count goes up here and
// down only when the loop releases a freed timer.
QuorEventLoopTimer* quor_event_loop_timer_alloc(QuorEventLoop* loop,
                                                QuorEventLoopTimerCallback callback,
                                                QuorEventLoopTimerType type, void* context) {
  quor_event_loop_check_owner(loop);
  quor_check(callback);
  quor_check(type == QuorEventLoopTimerTypeOnce || type == QuorEventLoopTimerTypePeriodic);
  auto* timer = static_cast<Timer*>(malloc(sizeof(Timer)));
  timer->owner = loop;
  timer->callback = callback;
  timer->context = context;
  timer->periodic = type == QuorEventLoopTimerTypePeriodic;
  ++loop->timer_count;
  return timer;
}

void quor_event_loop_timer_start(QuorEventLoopTimer* timer, uint32_t interval) {
  request(timer, QuorEventLoopTimerRequestStart);
  // Kept in next_interval rather than interval, so a running period is untouched until the loop
  // applies the start; a second start before then overwrites it.
  timer->next_interval = interval;
}

void quor_event_loop_timer_stop(QuorEventLoopTimer* timer) {
  request(timer, QuorEventLoopTimerRequestStop);
}

void quor_event_loop_timer_free(QuorEventLoopTimer* timer) {
  request(timer, QuorEventLoopTimerRequestFree);
}

// Reports applied state only: after quor_event_loop_timer_start it stays false, and after stop
// stays true, until the loop's next pass applies the request.
bool quor_event_loop_timer_is_running(QuorEventLoopTimer* timer) {
  quor_check(timer);
  quor_event_loop_check_owner(timer->owner);
  return timer->active;
}

void quor_event_loop_timers_apply(QuorEventLoop* loop) {
  // Drains the whole queue in request order; an active timer is unlinked first so that a restart
  // re-enters the list by its fresh start time rather than keeping its old slot.
  while (Timer* timer = loop->timer_queue_head) {
    queue_remove(loop, timer);
    if (timer->active) list_remove(loop, timer);
    const QuorEventLoopTimerRequest applied = timer->request;
    timer->request = QuorEventLoopTimerRequestNone;
    switch (applied) {
      case QuorEventLoopTimerRequestStart: {
        const uint32_t tick = now();
        timer->active = true;
        // Starting a timer that is already running restarts its period from now.
        timer->interval = timer->next_interval;
        timer->start_time = tick;
        list_insert(loop, timer, tick);
        break;
      }
      case QuorEventLoopTimerRequestStop:
        timer->active = false;
        break;
      // An active timer was already taken off the list above, so releasing it leaves no list link
      // behind.
      case QuorEventLoopTimerRequestFree:
        --loop->timer_count;
        free(timer);
        break;
      // Queued timers hold only the three requests set through request(); any other value ends in
      // quor_crash.
      default:
        quor_crash(QUOR_CRASH_CODE_CHECK);
    }
  }
}

void quor_event_loop_timers_fire_one(QuorEventLoop* loop) {
  Timer* timer = loop->timer_list_head;
  if (!timer) return;
  const uint32_t tick = now();
  // Only the head, the soonest timer, is checked, so at most one callback runs per call; an empty
  // list or a head with time left fires nothing.
  if (remaining(timer, tick) != 0) return;
  // A queued stop or free outranks a due expiry and the timer is left for the apply pass; a queued
  // start does not hold the callback back.
  if (timer->request == QuorEventLoopTimerRequestStop ||
      timer->request == QuorEventLoopTimerRequestFree) {
    return;
  }
  list_remove(loop, timer);
  if (timer->periodic) {
    // Skip the periods that were missed, but stay on the original phase.
    const uint32_t elapsed = tick - timer->start_time;
    // Dividing by a zero interval is not possible; restarting from now keeps such a timer due on
    // every pass.
    if (timer->interval == 0) {
      timer->start_time = tick;
    } else {
      // Example: interval 10, start 100, now 135: elapsed 35 rounds down to 30, start moves to 130
      // and the next expiry is at 140, so the deadlines at 120 and 130 are not fired one by one.
      timer->start_time += elapsed / timer->interval * timer->interval;
    }
    list_insert(loop, timer, tick);
  } else {
    // A one-shot timer stays allocated but off the list; starting it again re-inserts it.
    timer->active = false;
  }
  // The callback runs last, with the list already consistent, and any start, stop or free it calls
  // only queues a request.
  timer->callback(timer->context);
}

uint32_t quor_event_loop_timers_wait_time(const QuorEventLoop* loop) {
  const Timer* timer = loop->timer_list_head;
  // portMAX_DELAY is the FreeRTOS value for waiting without limit; otherwise the head's ticks
  // left, zero when already due.
  if (!timer) return portMAX_DELAY;
  return remaining(timer, now());
}
