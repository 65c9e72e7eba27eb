#include "quor/core/quor_timer.h"

#include <rtos/freertos.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"

struct QuorTimer {
  StaticTimer_t container;  // first: the kernel's handle is the object's address
  QuorTimerCallback cb_func;
  void* cb_context;
};

namespace {

// The period is always set when the timer is started.
constexpr TickType_t kPlaceholderPeriod = 0xFFFFFFFFu;
constexpr EventBits_t kFlushDone = 1u << 0;

TimerHandle_t handle(QuorTimer* timer) {
  return reinterpret_cast<TimerHandle_t>(timer);
}

void check_context() {
  quor_check(!quor_kernel_is_irq_or_masked());
}

void timer_callback(TimerHandle_t handle) {
  auto* timer = static_cast<QuorTimer*>(pvTimerGetTimerID(handle));
  quor_assert(timer);
  timer->cb_func(timer->cb_context);
}

void flush_done(void* group, uint32_t) {
  // The waiter deletes the group, which lives on its stack, as soon as it runs; keep it from
  // running (whatever its priority) before the group is no longer touched.
  vTaskSuspendAll();
  xEventGroupSetBits(static_cast<EventGroupHandle_t>(group), kFlushDone);
  xTaskResumeAll();
}

}  // namespace

QuorTimer* quor_timer_alloc(QuorTimerCallback callback, QuorTimerType type, void* context) {
  check_context();
  quor_check(callback);
  auto* timer = static_cast<QuorTimer*>(malloc(sizeof(QuorTimer)));
  timer->cb_func = callback;
  timer->cb_context = context;
  const UBaseType_t auto_reload = type == QuorTimerTypePeriodic ? pdTRUE : pdFALSE;
  quor_check(xTimerCreateStatic(nullptr, kPlaceholderPeriod, auto_reload, timer, timer_callback,
                                &timer->container) == handle(timer));
  return timer;
}

void quor_timer_free(QuorTimer* timer) {
  check_context();
  quor_check(timer);
  quor_check(xTimerDelete(handle(timer), portMAX_DELAY) == pdPASS);
  // The timer thread may still hold the timer in its command queue.
  quor_timer_flush();
  free(timer);
}

QuorStatus quor_timer_start(QuorTimer* timer, uint32_t ticks) {
  check_context();
  quor_check(timer);
  quor_check(ticks != QuorWaitForever);
  // Changing the period also starts the timer.
  if (xTimerChangePeriod(handle(timer), ticks, portMAX_DELAY) != pdPASS) {
    return QuorStatusErrorResource;
  }
  return QuorStatusOk;
}

QuorStatus quor_timer_stop(QuorTimer* timer) {
  check_context();
  quor_check(timer);
  quor_check(xTimerStop(handle(timer), portMAX_DELAY) == pdPASS);
  return QuorStatusOk;
}

void quor_timer_flush(void) {
  check_context();
  quor_check(xTaskGetCurrentTaskHandle() != xTimerGetTimerDaemonTaskHandle());
  StaticEventGroup_t storage;
  const EventGroupHandle_t group = xEventGroupCreateStatic(&storage);
  quor_check(group == reinterpret_cast<EventGroupHandle_t>(&storage));
  // Travels through the same queue as the timer commands, so it runs after all of them.
  quor_check(xTimerPendFunctionCall(flush_done, group, 0, portMAX_DELAY) == pdPASS);
  xEventGroupWaitBits(group, kFlushDone, pdTRUE, pdTRUE, portMAX_DELAY);
  vEventGroupDelete(group);
}
