// Thread flags: 32 bits per task, kept in the task's notification slot 1 (slot 2 belongs to the
// event loop).
#include <rtos/freertos.h>

#include "quor/core/quor_thread.h"
#include "quor_kernel_internal.h"

namespace {

// Index into the task's notification array; one 32-bit value holds every flag.
constexpr UBaseType_t kFlagsSlot = 1;

// For flags 0b0110 and seen 0b0100, WaitAll fails, since bit 1 is missing, while the default
// passes on any shared bit.
bool satisfied(uint32_t seen, uint32_t flags, uint32_t options) {
  if (options & QuorFlagWaitAll) return (seen & flags) == flags;
  return (seen & flags) != 0;
}

}  // namespace

// A second notify with eNoAction reads the value back, so the result is the task's flags just
// after this set, unless the waiter clears bits in between. From an interrupt it yields if the set
// woke a higher-priority task.
uint32_t quor_thread_flags_set(QuorThreadId thread_id, uint32_t flags) {
  if (!thread_id || (flags & QuorFlagError)) return QuorFlagErrorParameter;
  const TaskHandle_t task = static_cast<TaskHandle_t>(thread_id);
  uint32_t value = 0;
  if (quor_kernel_in_isr()) {
    BaseType_t woken = pdFALSE;
    xTaskGenericNotifyFromISR(task, kFlagsSlot, flags, eSetBits, nullptr, &woken);
    xTaskGenericNotifyFromISR(task, kFlagsSlot, 0, eNoAction, &value, nullptr);
    portYIELD_FROM_ISR(woken);
  } else {
    xTaskGenericNotify(task, kFlagsSlot, flags, eSetBits, nullptr);
    xTaskGenericNotify(task, kFlagsSlot, 0, eNoAction, &value);
  }
  return value;
}

uint32_t quor_thread_flags_wait(uint32_t flags, uint32_t options, QuorWait timeout) {
  if (quor_kernel_in_isr()) return QuorFlagErrorISR;
  if (flags & QuorFlagError) return QuorFlagErrorParameter;

  // Requested bits are cleared only on the wakeup that returns; nothing is cleared on entry, so
  // bits set before the call count.
  const uint32_t clear_on_exit = (options & QuorFlagNoClear) ? 0 : flags;
  const uint32_t start = xTaskGetTickCount();
  QuorWait remaining = timeout;
  uint32_t seen = 0;
  for (;;) {
    uint32_t value = 0;
    if (xTaskGenericNotifyWait(kFlagsSlot, 0, clear_on_exit, &value, remaining) != pdTRUE) {
      return timeout != 0 ? QuorFlagErrorTimeout : QuorFlagErrorResource;
    }
    // Any notification wakes us, not only ours: collect and wait again for the rest.
    seen = (seen & flags) | value;
    if (satisfied(seen, flags, options)) return seen;
    if (timeout == 0) return QuorFlagErrorResource;
    if (timeout != QuorWaitForever) {
      // Unsigned subtraction survives tick-counter wrap: with a timeout of 100 and 30 ticks
      // elapsed, it waits 70 more; from 100 on it waits 0, so the next empty wait times out.
      const uint32_t elapsed = xTaskGetTickCount() - start;
      remaining = elapsed < timeout ? timeout - elapsed : 0;
    }
  }
}
