/*
 * Implements a counting or binary semaphore in one malloc'd object whose first member is the
 * kernel's static semaphore container, so its address is the kernel handle. A max_count of 1
 * creates a binary semaphore, and a larger one creates a counting semaphore. Acquire and release
 * pick the interrupt or task kernel call. After each success they notify the event loop link: Out
 * after an acquire, In after a release. The exported contract lets the event loop poll readiness
 * through the count and the space, where space is the stored max_count minus the count.
 */
#include "quor/core/quor_semaphore.h"

#include <rtos/freertos.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor_kernel_internal.h"

struct QuorSemaphore {
  StaticSemaphore_t container;  // first: the kernel's handle is the object's address
  QuorEventLoopLink event_loop_link;
  // Kept because the kernel reports only the current count.
  uint32_t max_count;
};

namespace {

SemaphoreHandle_t handle(QuorSemaphore* semaphore) {
  return reinterpret_cast<SemaphoreHandle_t>(semaphore);
}

QuorEventLoopLink* get_link(QuorEventLoopObject* object) {
  quor_assert(object);
  return &static_cast<QuorSemaphore*>(object)->event_loop_link;
}

bool get_level(QuorEventLoopObject* object, uint32_t event) {
  auto* semaphore = static_cast<QuorSemaphore*>(object);
  switch (event & QuorEventLoopEventMask) {
    case QuorEventLoopEventIn:
      return quor_semaphore_get_count(semaphore) > 0;
    case QuorEventLoopEventOut:
      return quor_semaphore_get_space(semaphore) > 0;
    default:
      quor_crash(QUOR_CRASH_CODE_CHECK);
  }
}

}  // namespace

const QuorEventLoopContract quor_semaphore_event_loop_contract = {get_link, get_level};

QuorSemaphore* quor_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
  quor_check(!quor_kernel_in_isr());
  // For example, alloc(0, 0) and alloc(3, 4) are both rejected.
  quor_check(max_count > 0 && initial_count <= max_count);
  auto* semaphore = static_cast<QuorSemaphore*>(malloc(sizeof(QuorSemaphore)));
  semaphore->max_count = max_count;
  if (max_count == 1) {
    // A binary semaphore starts empty.
    quor_check(xSemaphoreCreateBinaryStatic(&semaphore->container) == handle(semaphore));
    // A binary semaphore starts empty, so an initial count of 1 is one give after creation.
    if (initial_count == 1) quor_check(xSemaphoreGive(handle(semaphore)) == pdTRUE);
  } else {
    quor_check(xSemaphoreCreateCountingStatic(max_count, initial_count, &semaphore->container) ==
               handle(semaphore));
  }
  return semaphore;
}

void quor_semaphore_free(QuorSemaphore* semaphore) {
  quor_check(!quor_kernel_in_isr());
  quor_check(semaphore);
  quor_check(!quor_event_loop_link_is_subscribed(&semaphore->event_loop_link));
  vSemaphoreDelete(handle(semaphore));
  free(semaphore);
}

QuorStatus quor_semaphore_acquire(QuorSemaphore* semaphore, QuorWait timeout) {
  quor_check(semaphore);
  if (quor_kernel_in_isr()) {
    // Interrupt code cannot wait, so a nonzero timeout is a parameter error.
    if (timeout != 0) return QuorStatusErrorParameter;
    BaseType_t woken = pdFALSE;
    if (xSemaphoreTakeFromISR(handle(semaphore), &woken) != pdTRUE) return QuorStatusErrorResource;
    quor_event_loop_link_notify(&semaphore->event_loop_link, QuorEventLoopEventOut);
    portYIELD_FROM_ISR(woken);
    return QuorStatusOk;
  }
  if (xSemaphoreTake(handle(semaphore), timeout) != pdTRUE) {
    // A zero timeout on an empty semaphore is a resource error; a nonzero wait that ran out is a
    // timeout.
    return timeout != 0 ? QuorStatusErrorTimeout : QuorStatusErrorResource;
  }
  quor_event_loop_link_notify(&semaphore->event_loop_link, QuorEventLoopEventOut);
  return QuorStatusOk;
}

QuorStatus quor_semaphore_release(QuorSemaphore* semaphore) {
  quor_check(semaphore);
  if (quor_kernel_in_isr()) {
    BaseType_t woken = pdFALSE;
    if (xSemaphoreGiveFromISR(handle(semaphore), &woken) != pdTRUE) return QuorStatusErrorResource;
    quor_event_loop_link_notify(&semaphore->event_loop_link, QuorEventLoopEventIn);
    portYIELD_FROM_ISR(woken);
    return QuorStatusOk;
  }
  if (xSemaphoreGive(handle(semaphore)) != pdTRUE) return QuorStatusErrorResource;
  quor_event_loop_link_notify(&semaphore->event_loop_link, QuorEventLoopEventIn);
  return QuorStatusOk;
}

uint32_t quor_semaphore_get_count(QuorSemaphore* semaphore) {
  quor_check(semaphore);
  const QueueHandle_t queue = handle(semaphore);
  // In interrupt context the count is read as the kernel's waiting-message count on the same
  // handle.
  return quor_kernel_in_isr() ? uxQueueMessagesWaitingFromISR(queue) : uxSemaphoreGetCount(queue);
}

uint32_t quor_semaphore_get_space(QuorSemaphore* semaphore) {
  quor_check(semaphore);
  // For example, max_count 5 with count 2 gives space 3.
  return semaphore->max_count - quor_semaphore_get_count(semaphore);
}
