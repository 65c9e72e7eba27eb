/*
 * Wraps a kernel event group in a heap object that also carries an event-loop link, so that
 * setting, clearing or consuming bits notifies a subscribed loop. The kernel handle is the
 * object's own address, which allocation checks. Set and clear work from threads and from
 * interrupts inside a critical section; allocation, freeing and waiting crash if called in an
 * interrupt.
 */
#include "quor/core/quor_event_flag.h"

#include <rtos/freertos.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_event_loop_link.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_thread.h"
#include "quor_kernel_internal.h"

struct QuorEventFlag {
  StaticEventGroup_t container;  // first: the kernel's handle is the object's address
  QuorEventLoopLink event_loop_link;
};

namespace {

EventGroupHandle_t handle(QuorEventFlag* flag) {
  return reinterpret_cast<EventGroupHandle_t>(flag);
}

void check_flags(uint32_t flags) {
  quor_check((flags & ~QUOR_EVENT_FLAG_BITS_MASK) == 0);
}

}  // namespace

QuorEventFlag* quor_event_flag_alloc(void) {
  quor_check(!quor_kernel_in_isr());
  auto* flag = static_cast<QuorEventFlag*>(malloc(sizeof(QuorEventFlag)));
  // Creating the group in the first member must return the object's own address, since handle()
  // relies on that cast.
  quor_check(xEventGroupCreateStatic(&flag->container) == handle(flag));
  return flag;
}

void quor_event_flag_free(QuorEventFlag* flag) {
  quor_check(!quor_kernel_in_isr());
  quor_check(flag);
  // The flag must be unsubscribed from any loop before it is freed.
  quor_check(!quor_event_loop_link_is_subscribed(&flag->event_loop_link));
  vEventGroupDelete(handle(flag));
  free(flag);
}

uint32_t quor_event_flag_set(QuorEventFlag* flag, uint32_t flags) {
  quor_check(flag);
  check_flags(flags);
  // The change and its notification must not be separated by another notifier.
  QUOR_CRITICAL_ENTER();
  uint32_t result = flags;
  if (quor_kernel_in_isr()) {
    BaseType_t woken = pdFALSE;
    // From an interrupt the set is only queued, so the result stays the requested bits rather than
    // the group's bits; a failed queueing gives QuorFlagErrorResource.
    if (xEventGroupSetBitsFromISR(handle(flag), flags, &woken) == pdPASS) {
      portYIELD_FROM_ISR(woken);
    } else {
      result = QuorFlagErrorResource;
    }
  } else {
    result = xEventGroupSetBits(handle(flag), flags);
  }
  // The loop is told only if no error bit is set and a requested bit reads as set; e.g. a thread
  // set of 0x4 returning 0x0 sends nothing.
  if (!(result & QuorFlagError) && (result & flags)) {
    quor_event_loop_link_notify(&flag->event_loop_link, QuorEventLoopEventIn);
  }
  QUOR_CRITICAL_EXIT();
  return result;
}

uint32_t quor_event_flag_clear(QuorEventFlag* flag, uint32_t flags) {
  quor_check(flag);
  check_flags(flags);
  QUOR_CRITICAL_ENTER();
  uint32_t result;
  if (quor_kernel_in_isr()) {
    // The bits are read before the clear, as xEventGroupClearBits also returns them; e.g. clearing
    // 0x3 with 0x2 set gives 0x2, which shares a bit with 0x3, so the loop hears Out.
    result = xEventGroupGetBitsFromISR(handle(flag));
    if (xEventGroupClearBitsFromISR(handle(flag), flags) != pdPASS) result = QuorFlagErrorResource;
  } else {
    result = xEventGroupClearBits(handle(flag), flags);
  }
  if (!(result & QuorFlagError) && (result & flags)) {
    quor_event_loop_link_notify(&flag->event_loop_link, QuorEventLoopEventOut);
  }
  QUOR_CRITICAL_EXIT();
  return result;
}

uint32_t quor_event_flag_wait(QuorEventFlag* flag, uint32_t flags, uint32_t options,
                              uint32_t timeout) {
  quor_check(!quor_kernel_in_isr());
  quor_check(flag);
  check_flags(flags);
  const bool wait_all = options & QuorFlagWaitAll;
  // The waited-for bits are cleared on return unless QuorFlagNoClear is given.
  const BaseType_t clear_on_exit = (options & QuorFlagNoClear) ? pdFALSE : pdTRUE;
  const uint32_t seen = xEventGroupWaitBits(handle(flag), flags, clear_on_exit,
                                            wait_all ? pdTRUE : pdFALSE, timeout);
  // With wait-all, flags 0x3 and seen 0x1 fail; wait-any needs one common bit. A timeout of 0 is a
  // poll, so a miss there is Resource rather than Timeout.
  const bool satisfied = wait_all ? (seen & flags) == flags : (seen & flags) != 0;
  if (!satisfied) return timeout != 0 ? QuorFlagErrorTimeout : QuorFlagErrorResource;
  // Each successful wait notifies Out, even with QuorFlagNoClear.
  quor_event_loop_link_notify(&flag->event_loop_link, QuorEventLoopEventOut);
  return seen;
}
