#include "quor/core/quor_event_loop.h"

#include <rtos/freertos.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"
#include "quor_event_loop_internal.h"

namespace {

constexpr const char* kTag = "QuorEventLoop";

bool signal_callback(uint32_t signal, void* arg, void* context) {
  (void)arg;
  if (signal != QuorSignalExit) return false;
  quor_event_loop_stop(static_cast<QuorEventLoop*>(context));
  return true;
}

void run_pending(QuorEventLoop* loop) {
  // Entries pended by a running callback are appended behind it and run in this same pass.
  while (QuorEventLoopPendingEntry* entry = loop->pending_head) {
    entry->callback(entry->context);
    loop->pending_head = entry->next;
    if (!loop->pending_head) loop->pending_tail = nullptr;
    free(entry);
  }
}

void deliver_custom(QuorEventLoop* loop) {
  if (!loop->custom.callback) return;
  QUOR_CRITICAL_ENTER();
  const uint32_t events = loop->custom.events;
  loop->custom.events = 0;
  QUOR_CRITICAL_EXIT();
  loop->custom.callback(events, loop->custom.context);
}

// A stop clears the flags of work raised in the same wake-up; a later run raises them again, so
// that work is served rather than left until something else wakes the loop (a due timer whose
// stop is still queued would otherwise keep the loop spinning without ever applying the stop).
void raise_leftover_work(QuorEventLoop* loop) {
  uint32_t flags = 0;
  if (loop->timer_queue_head) flags |= QuorEventLoopFlagTimer;
  if (loop->pending_head) flags |= QuorEventLoopFlagPending;
  QUOR_CRITICAL_ENTER();
  if (loop->waiting_head) flags |= QuorEventLoopFlagEvent;
  if (loop->custom.events != 0) flags |= QuorEventLoopFlagCustom;
  QUOR_CRITICAL_EXIT();
  if (flags != 0) quor_event_loop_raise(loop, flags);
}

}  // namespace

void quor_event_loop_check_owner(const QuorEventLoop* loop) {
  quor_check(loop);
  quor_check(!quor_kernel_is_irq_or_masked());
  quor_check(quor_thread_get_current_id() == loop->thread_id);
}

void quor_event_loop_raise(QuorEventLoop* loop, uint32_t flags) {
  TaskHandle_t task = static_cast<TaskHandle_t>(loop->thread_id);
  if (quor_kernel_is_irq_or_masked()) {
    BaseType_t woken = pdFALSE;
    xTaskNotifyIndexedFromISR(task, kQuorEventLoopNotifyIndex, flags, eSetBits, &woken);
    portYIELD_FROM_ISR(woken);
  } else {
    xTaskNotifyIndexed(task, kQuorEventLoopNotifyIndex, flags, eSetBits);
  }
}

QuorEventLoop* quor_event_loop_alloc(void) {
  quor_check(!quor_kernel_is_irq_or_masked());
  QuorThread* thread = quor_thread_get_current();
  quor_check(thread);
  auto* loop = static_cast<QuorEventLoop*>(malloc(sizeof(QuorEventLoop)));
  loop->thread_id = quor_thread_get_id(thread);
  loop->state = QuorEventLoopStateStopped;
  // Whatever an earlier user of the slot left there is not work for this loop.
  xTaskNotifyStateClearIndexed(nullptr, kQuorEventLoopNotifyIndex);
  ulTaskNotifyValueClearIndexed(nullptr, kQuorEventLoopNotifyIndex, 0xFFFFFFFFu);
  if (!quor_thread_get_signal_callback(thread)) {
    quor_thread_set_signal_callback(thread, signal_callback, loop);
    loop->owns_signal_callback = true;
  }
  return loop;
}

void quor_event_loop_free(QuorEventLoop* loop) {
  quor_event_loop_check_owner(loop);
  quor_check(loop->state == QuorEventLoopStateStopped);
  QuorThread* thread = quor_thread_get_current();
  // A second loop of the thread found this one's installed and left it; only the installer
  // takes it away.
  if (loop->owns_signal_callback &&
      quor_thread_get_signal_callback(thread) == signal_callback) {
    quor_thread_set_signal_callback(thread, nullptr, nullptr);
  }
  quor_event_loop_timers_apply(loop);
  quor_check(loop->timer_count == 0);
  quor_check(loop->waiting_head == nullptr);
  while (QuorEventLoopPendingEntry* entry = loop->pending_head) {
    loop->pending_head = entry->next;
    free(entry);
  }
  const uint32_t left = ulTaskNotifyValueClearIndexed(nullptr, kQuorEventLoopNotifyIndex,
                                                      QUOR_EVENT_LOOP_FLAGS_ALL) &
                        QUOR_EVENT_LOOP_FLAGS_ALL;
  xTaskNotifyStateClearIndexed(nullptr, kQuorEventLoopNotifyIndex);
  if (left != 0) {
    QUOR_LOG_D(kTag, "Some events were not processed: 0x%lx", static_cast<unsigned long>(left));
  }
  free(loop);
}

void quor_event_loop_run(QuorEventLoop* loop) {
  quor_event_loop_check_owner(loop);
  loop->state = QuorEventLoopStateRunning;
  raise_leftover_work(loop);
  for (;;) {
    uint32_t flags = 0;
    const BaseType_t notified =
        xTaskNotifyWaitIndexed(kQuorEventLoopNotifyIndex, 0, QUOR_EVENT_LOOP_FLAGS_ALL, &flags,
                               quor_event_loop_timers_wait_time(loop));
    if (notified == pdTRUE) {
      if (flags & QuorEventLoopFlagStop) {
        loop->state = QuorEventLoopStateStopped;
        return;
      }
      if (flags & QuorEventLoopFlagEvent) quor_event_loop_serve_one(loop);
      if (flags & QuorEventLoopFlagTimer) quor_event_loop_timers_apply(loop);
      if (flags & QuorEventLoopFlagPending) run_pending(loop);
      if (flags & QuorEventLoopFlagCustom) deliver_custom(loop);
    }
    quor_event_loop_timers_fire_one(loop);
  }
}

void quor_event_loop_stop(QuorEventLoop* loop) {
  quor_check(loop);
  quor_event_loop_raise(loop, QuorEventLoopFlagStop);
}

void quor_event_loop_pend_callback(QuorEventLoop* loop, QuorEventLoopPendingCallback callback,
                                   void* context) {
  quor_event_loop_check_owner(loop);
  quor_check(callback);
  auto* entry = static_cast<QuorEventLoopPendingEntry*>(malloc(sizeof(QuorEventLoopPendingEntry)));
  entry->callback = callback;
  entry->context = context;
  if (loop->pending_tail) {
    loop->pending_tail->next = entry;
  } else {
    loop->pending_head = entry;
  }
  loop->pending_tail = entry;
  quor_event_loop_raise(loop, QuorEventLoopFlagPending);
}

void quor_event_loop_set_custom_event_callback(QuorEventLoop* loop,
                                               QuorEventLoopCustomCallback callback,
                                               void* context) {
  quor_event_loop_check_owner(loop);
  quor_check(callback);
  QUOR_CRITICAL_ENTER();
  loop->custom.callback = callback;
  loop->custom.context = context;
  const bool waiting = loop->custom.events != 0;
  QUOR_CRITICAL_EXIT();
  if (waiting) quor_event_loop_raise(loop, QuorEventLoopFlagCustom);
}

void quor_event_loop_set_custom_event(QuorEventLoop* loop, uint32_t events) {
  quor_check(loop);
  // The loop takes and resets the bits under the same protection, so a bit raised here is
  // either in the call it makes or in the next one, never lost between its read and its reset.
  QUOR_CRITICAL_ENTER();
  loop->custom.events |= events;
  quor_event_loop_raise(loop, QuorEventLoopFlagCustom);
  QUOR_CRITICAL_EXIT();
}
