/*
 * Wraps a kernel mutex, plain or recursive, in a malloc'd object whose first member is the
 * kernel's static semaphore container, so the object's address is the kernel handle. The type
 * stored at alloc selects the plain or recursive take and give for every later acquire and
 * release. A successful acquire notifies the event loop link with Out, and a successful release
 * notifies it with In. Alloc, free, acquire and release refuse interrupt context; get_owner uses
 * the interrupt query there.
 */
#include "quor/core/quor_mutex.h"

#include <rtos/freertos.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_event_loop_link.h"
#include "quor_kernel_internal.h"

struct QuorMutex {
  StaticSemaphore_t container;  // first: the kernel's handle is the object's address
  QuorEventLoopLink event_loop_link;
  // Fixed at alloc, so a recursive mutex is always taken and given through the recursive kernel
  // calls.
  QuorMutexType type;
};

namespace {

SemaphoreHandle_t handle(QuorMutex* mutex) {
  return reinterpret_cast<SemaphoreHandle_t>(mutex);
}

}  // namespace

QuorMutex* quor_mutex_alloc(QuorMutexType type) {
  quor_check(!quor_kernel_in_isr());
  // Any other value would fall into the recursive branch below, so it is rejected here.
  quor_check(type == QuorMutexTypeNormal || type == QuorMutexTypeRecursive);
  auto* mutex = static_cast<QuorMutex*>(malloc(sizeof(QuorMutex)));
  mutex->type = type;
  const SemaphoreHandle_t created = type == QuorMutexTypeNormal
                                        ? xSemaphoreCreateMutexStatic(&mutex->container)
                                        : xSemaphoreCreateRecursiveMutexStatic(&mutex->container);
  // Confirms that the handle equals the object's address, which handle() relies on.
  quor_check(created == handle(mutex));
  return mutex;
}

void quor_mutex_free(QuorMutex* mutex) {
  quor_check(!quor_kernel_in_isr());
  quor_check(mutex);
  quor_check(!quor_event_loop_link_is_subscribed(&mutex->event_loop_link));
  vSemaphoreDelete(handle(mutex));
  free(mutex);
}

QuorStatus quor_mutex_acquire(QuorMutex* mutex, QuorWait timeout) {
  quor_check(mutex);
  if (quor_kernel_in_isr()) return QuorStatusErrorISR;
  const BaseType_t taken = mutex->type == QuorMutexTypeNormal
                               ? xSemaphoreTake(handle(mutex), timeout)
                               : xSemaphoreTakeRecursive(handle(mutex), timeout);
  // A zero timeout with the mutex held elsewhere is a resource error; a nonzero wait that ran out
  // is a timeout.
  if (taken != pdTRUE) return timeout != 0 ? QuorStatusErrorTimeout : QuorStatusErrorResource;
  quor_event_loop_link_notify(&mutex->event_loop_link, QuorEventLoopEventOut);
  return QuorStatusOk;
}

QuorStatus quor_mutex_release(QuorMutex* mutex) {
  quor_check(mutex);
  if (quor_kernel_in_isr()) return QuorStatusErrorISR;
  const BaseType_t given = mutex->type == QuorMutexTypeNormal
                               ? xSemaphoreGive(handle(mutex))
                               : xSemaphoreGiveRecursive(handle(mutex));
  if (given != pdTRUE) return QuorStatusErrorResource;
  quor_event_loop_link_notify(&mutex->event_loop_link, QuorEventLoopEventIn);
  return QuorStatusOk;
}

QuorThreadId quor_mutex_get_owner(QuorMutex* mutex) {
  quor_check(mutex);
  // The kernel gives a null holder when nobody holds the mutex; quor_state_release relies on this.
  return quor_kernel_in_isr() ? xSemaphoreGetMutexHolderFromISR(handle(mutex))
                              : xSemaphoreGetMutexHolder(handle(mutex));
}
