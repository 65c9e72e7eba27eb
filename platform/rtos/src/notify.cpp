// Indexed task notifications: a 32-bit value and a pending flag per task and index.
#include "kernel.h"

namespace kernel {
namespace {

// kWaiting is set only by a task inside a wait call, and kReceived by a notifier; only kWaiting
// lets a notifier wake the task.
enum : uint8_t { kNotWaiting = 0, kWaiting = 1, kReceived = 2 };

// Applies `action` and marks the notification received. False when a value could not be set
// without overwriting (eSetValueWithoutOverwrite with one pending).
bool apply(Task* t, UBaseType_t index, uint32_t value, eNotifyAction action, uint32_t* previous) {
  // The previous value is captured before the action changes it.
  if (previous != nullptr) *previous = t->notify_value[index];
  const uint8_t old_state = t->notify_state[index];
  switch (action) {
    case eNoAction: break;
    case eSetBits: t->notify_value[index] |= value; break;
    case eIncrement: ++t->notify_value[index]; break;
    case eSetValueWithOverwrite: t->notify_value[index] = value; break;
    case eSetValueWithoutOverwrite:
      // The value is refused only while a notification is still pending; *previous has already
      // been written.
      if (old_state == kReceived) return false;
      t->notify_value[index] = value;
      break;
  }
  // Every accepted action, eNoAction included, leaves the notification pending.
  t->notify_state[index] = kReceived;
  return true;
}

// Wakes the task if it was waiting on this index. True when it is more urgent than the caller.
bool release_waiter(Task* t, uint8_t old_state) {
  // Both checks are needed: the task must be inside a wait on this index and actually blocked, not
  // one that asked for zero ticks.
  if (old_state != kWaiting || t->state != TaskState::Blocked) return false;
  return wake(t);
}

// old_state is read before apply, because apply overwrites it with kReceived. With woken null
// (task callers) preempt_if switches now; with a pointer, as from an interrupt, it reports there
// instead.
BaseType_t notify(TaskHandle_t handle, UBaseType_t index, uint32_t value, eNotifyAction action,
                  uint32_t* previous, BaseType_t* woken) {
  KASSERT(index < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  Task* t = task_of(handle);
  KASSERT(t != nullptr);
  const uint8_t old_state = t->notify_state[index];
  if (!apply(t, index, value, action, previous)) return pdFAIL;
  preempt_if(release_waiter(t, old_state), woken);
  return pdPASS;
}

}  // namespace
}  // namespace kernel

using namespace kernel;

extern "C" {

BaseType_t xTaskGenericNotify(TaskHandle_t task, UBaseType_t index, uint32_t value,
                              eNotifyAction action, uint32_t* previous_value) {
  return notify(task, index, value, action, previous_value, nullptr);
}

BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t task, UBaseType_t index, uint32_t value,
                                     eNotifyAction action, uint32_t* previous_value,
                                     BaseType_t* higher_priority_task_woken) {
  return notify(task, index, value, action, previous_value, higher_priority_task_woken);
}

// A pending notification skips both the entry clear and the block. After any block the outcome
// comes from the state, not from block_current. For example, a value of 0x1F0 with an entry clear
// of 0xFF becomes 0x100 before waiting.
BaseType_t xTaskGenericNotifyWait(UBaseType_t index, uint32_t bits_to_clear_on_entry,
                                  uint32_t bits_to_clear_on_exit, uint32_t* notification_value,
                                  TickType_t ticks_to_wait) {
  KASSERT(index < configTASK_NOTIFICATION_ARRAY_ENTRIES && !rtos_port::in_isr());
  Task* t = k().current;
  if (t->notify_state[index] != kReceived) {
    t->notify_value[index] &= ~bits_to_clear_on_entry;
    t->notify_state[index] = kWaiting;
    if (ticks_to_wait > 0) block_current(nullptr, ticks_to_wait, "notification", nullptr);
  }
  if (notification_value != nullptr) *notification_value = t->notify_value[index];
  const bool received = t->notify_state[index] == kReceived;
  // The reported value is taken before the exit clear, which applies only when a notification
  // arrived.
  if (received) t->notify_value[index] &= ~bits_to_clear_on_exit;
  t->notify_state[index] = kNotWaiting;
  return received ? pdTRUE : pdFALSE;
}

// Blocks only on a zero value, not on the pending flag. With a value of 3 and no clear, it returns
// 3 and leaves 2. An eNoAction notification wakes it, but the call still returns 0.
uint32_t ulTaskGenericNotifyTake(UBaseType_t index, BaseType_t clear_count_on_exit,
                                 TickType_t ticks_to_wait) {
  KASSERT(index < configTASK_NOTIFICATION_ARRAY_ENTRIES && !rtos_port::in_isr());
  Task* t = k().current;
  if (t->notify_value[index] == 0) {
    t->notify_state[index] = kWaiting;
    if (ticks_to_wait > 0) block_current(nullptr, ticks_to_wait, "notification", nullptr);
  }
  const uint32_t value = t->notify_value[index];
  if (value != 0) t->notify_value[index] = clear_count_on_exit != pdFALSE ? 0 : value - 1;
  t->notify_state[index] = kNotWaiting;
  return value;
}

// Only a pending notification is dropped; the value is left as is, and the call fails when none is
// pending.
BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t task, UBaseType_t index) {
  KASSERT(index < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  Task* t = task_or_current(task);
  if (t->notify_state[index] != kReceived) return pdFAIL;
  t->notify_state[index] = kNotWaiting;
  return pdPASS;
}

// Returns the value before clearing, so a bits_to_clear of 0 only reads it.
uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t task, UBaseType_t index, uint32_t bits_to_clear) {
  KASSERT(index < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  Task* t = task_or_current(task);
  const uint32_t old = t->notify_value[index];
  t->notify_value[index] &= ~bits_to_clear;
  return old;
}

}  // extern "C"
