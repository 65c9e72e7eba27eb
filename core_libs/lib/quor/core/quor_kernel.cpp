#include "quor/core/quor_kernel.h"

#include <cmsis/cortex_m4.h>
#include <quor_hal/quor_hal_cortex.h>
#include <rtos/freertos.h>

#include "quor/core/quor_check.h"
#include "quor_kernel_internal.h"

bool quor_kernel_is_irq_or_masked(void) {
  if (quor_kernel_in_isr()) return true;
  // Start-up code runs with interrupts disabled before the scheduler exists; that is not a
  // restricted context.
  if (xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) return false;
  return __get_PRIMASK() != 0;
}

bool quor_kernel_is_running(void) {
  return xTaskGetSchedulerState() == taskSCHEDULER_RUNNING;
}

int32_t quor_kernel_lock(void) {
  quor_check(!quor_kernel_in_isr());
  switch (xTaskGetSchedulerState()) {
    case taskSCHEDULER_SUSPENDED:
      return 1;
    case taskSCHEDULER_RUNNING:
      vTaskSuspendAll();
      return 0;
    default:
      return -1;
  }
}

int32_t quor_kernel_restore_lock(int32_t lock) {
  quor_check(!quor_kernel_in_isr());
  const BaseType_t state = xTaskGetSchedulerState();
  if (state == taskSCHEDULER_NOT_STARTED) return -1;
  // Only change what differs: suspension nests in the kernel, so suspending an already suspended
  // scheduler again would leave it suspended after the outer restore.
  switch (lock) {
    case 1:
      if (state == taskSCHEDULER_RUNNING) vTaskSuspendAll();
      return 1;
    case 0:
      if (state == taskSCHEDULER_SUSPENDED && xTaskResumeAll() != pdTRUE &&
          xTaskGetSchedulerState() != taskSCHEDULER_RUNNING) {
        return -1;
      }
      return 0;
    default:
      return -1;
  }
}

uint32_t quor_kernel_get_tick_frequency(void) {
  return configTICK_RATE_HZ;
}

uint32_t quor_get_tick(void) {
  return quor_kernel_is_irq_or_masked() ? xTaskGetTickCountFromISR() : xTaskGetTickCount();
}

uint32_t quor_ms_to_ticks(uint32_t milliseconds) {
  static_assert(configTICK_RATE_HZ == 1000u, "ticks are milliseconds");
  return milliseconds;
}

void quor_delay_tick(uint32_t ticks) {
  quor_check(!quor_kernel_is_irq_or_masked());
  // The idle task must never block: the kernel relies on it always being ready.
  quor_check(xTaskGetCurrentTaskHandle() != xTaskGetIdleTaskHandle());
  if (ticks == 0) {
    taskYIELD();
  } else {
    vTaskDelay(ticks);
  }
}

void quor_delay_ms(uint32_t milliseconds) {
  if (!quor_kernel_is_irq_or_masked() && quor_kernel_is_running()) {
    // The current tick may be about to end, so one more makes sure the full time passes; the
    // two largest values would wrap into "forever" or a short delay.
    if (milliseconds > 0 && milliseconds <= 0xFFFFFFFDu) ++milliseconds;
    quor_delay_tick(quor_ms_to_ticks(milliseconds));
    return;
  }
  // One millisecond per call keeps ms * 1000 from overflowing.
  for (uint32_t i = 0; i < milliseconds; ++i) quor_delay_us(1000);
}

void quor_delay_us(uint32_t microseconds) {
  quor_hal_cortex_delay_us(microseconds);
}

__QuorCriticalInfo __quor_critical_enter(void) {
  __QuorCriticalInfo info = {};
  info.from_isr = quor_kernel_is_irq_or_masked();
  info.kernel_running = xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED;
  if (info.from_isr) {
    info.isrm = taskENTER_CRITICAL_FROM_ISR();
  } else if (info.kernel_running) {
    taskENTER_CRITICAL();
  } else {
    // Before the scheduler sections may nest: remember whether interrupts were already off so
    // that an inner exit leaves them off for the outer section.
    info.isrm = __get_PRIMASK();
    __disable_irq();
  }
  return info;
}

void __quor_critical_exit(__QuorCriticalInfo info) {
  if (info.from_isr) {
    taskEXIT_CRITICAL_FROM_ISR(info.isrm);
  } else if (info.kernel_running) {
    taskEXIT_CRITICAL();
  } else if (info.isrm == 0) {
    __enable_irq();
  }
}
