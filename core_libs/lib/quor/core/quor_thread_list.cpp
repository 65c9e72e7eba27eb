// Task snapshots and CPU load for `top`.
#include "quor/core/quor_thread_list.h"

#include <quor_hal/quor_hal_interrupt.h>
#include <rtos/freertos.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "quor/core/quor_check.h"
#include "quor/core/quor_memmgr.h"
#include "quor_kernel_internal.h"

namespace {

// A growable array of item pointers on the firmware heap.
struct ItemArray {
  // Owned by the array and grown with realloc; holds `size` valid pointers out of `capacity`
  // slots.
  QuorThreadListItem** data;
  size_t size;
  size_t capacity;
};

// Inserts `item` at `position`, which may be anything from 0 up to `size` (equal to `size`
// appends). When full, the capacity doubles, starting at 16 for an empty array. The tail then
// moves one slot right; for example, inserting at 2 into a size-5 array moves the 3 pointers from
// slots 2 to 4.
void array_insert(ItemArray& array, size_t position, QuorThreadListItem* item) {
  if (array.size == array.capacity) {
    const size_t capacity = array.capacity ? array.capacity * 2 : 16;
    array.data = static_cast<QuorThreadListItem**>(
        realloc(array.data, capacity * sizeof(QuorThreadListItem*)));
    array.capacity = capacity;
  }
  memmove(&array.data[position + 1], &array.data[position],
          (array.size - position) * sizeof(QuorThreadListItem*));
  array.data[position] = item;
  ++array.size;
}

// Removes the pointer at `position`, which must be below `size`, by moving the `size - position -
// 1` pointers after it one slot left. The capacity is kept and the item itself is not freed.
void array_erase(ItemArray& array, size_t position) {
  memmove(&array.data[position], &array.data[position + 1],
          (array.size - position - 1) * sizeof(QuorThreadListItem*));
  --array.size;
}

static_assert(configMAX_TASK_NAME_LEN <= QUOR_THREAD_LIST_NAME_SIZE, "task names must fit an item");

// Copies `text` into `out` of `size` bytes, cut to fit and always terminated.
void copy_text(char* out, size_t size, const char* text) {
  // A null `text` yields an empty string. `size` must be at least 1, because the terminator is
  // written at `out[i]` in every case. For example, a 28-character text in 24 bytes keeps 23
  // characters.
  size_t i = 0;
  for (; text != nullptr && text[i] != '\0' && i + 1 < size; ++i) out[i] = text[i];
  out[i] = '\0';
}

// Comparator for std::lower_bound; it orders items by the raw address of their task handle.
bool thread_before(const QuorThreadListItem* item, const QuorThread* thread) {
  return item->thread < thread;
}

// Returns string literals, so an item's `state` stays readable after its task is gone.
const char* state_name(eTaskState state) {
  switch (state) {
    case eRunning:
      return "Running";
    case eReady:
      return "Ready";
    case eBlocked:
      return "Blocked";
    case eSuspended:
      return "Suspended";
    case eDeleted:
      return "Deleted";
    case eInvalid:
      return "Invalid";
  }
  return "?";
}

// Gives this task's share of the snapshot interval as a percentage. A zero counter on either side
// means there is no earlier reading, and equal counters mean the task did not run; both give 0.
// For example, previous 1000, current 1500 and a delta of 1000 give 50; a computed 250 falls in
// the implausible range and gives 0.
float cpu_share(const QuorThreadListItem& item, uint32_t runtime_delta) {
  if (item.counter_previous == 0 || item.counter_current == 0) return 0.0f;
  if (item.counter_previous == item.counter_current || runtime_delta == 0) return 0.0f;
  const float cpu = static_cast<float>(item.counter_current - item.counter_previous) /
                    static_cast<float>(runtime_delta) * 100.0f;
  // Counters read while a switch is under way can run ahead of the total.
  return cpu > 200.0f ? 0.0f : cpu;
}

}  // namespace

// Both arrays hold the same item pointers, and `items` is the one freed. The previous/current
// pairs keep the totals of the last two snapshots, so their differences span one interval.
struct QuorThreadList {
  ItemArray items;   // in the order the tasks were first seen
  ItemArray search;  // the same items, ordered by task handle
  // Total run-time counter from the two latest snapshots.
  uint32_t runtime_previous;
  uint32_t runtime_current;
  // The HAL's total time spent in interrupts, read at the same two snapshots.
  uint32_t isr_previous;
  uint32_t isr_current;
};

namespace {

// Position in `search` where `thread`'s item is or would be.
size_t search_position(const QuorThreadList* list, const QuorThread* thread) {
  // Binary search; it requires `search` to stay sorted by handle, which holds because insertion
  // uses this same position.
  QuorThreadListItem** begin = list->search.data;
  QuorThreadListItem** end = begin + list->search.size;
  return static_cast<size_t>(std::lower_bound(begin, end, thread, thread_before) - begin);
}

}  // namespace

QuorThreadList* quor_thread_list_alloc(void) {
  return static_cast<QuorThreadList*>(malloc(sizeof(QuorThreadList)));
}

// Items are freed through `items` only; `search` shares the same pointers, so freeing through both
// would free each item twice.
void quor_thread_list_free(QuorThreadList* list) {
  quor_check(list);
  for (size_t i = 0; i < list->items.size; ++i) free(list->items.data[i]);
  free(list->items.data);
  free(list->search.data);
  free(list);
}

size_t quor_thread_list_size(const QuorThreadList* list) {
  quor_check(list);
  return list->items.size;
}

// Indexes the first-seen order, and `position` must be below the size.
QuorThreadListItem* quor_thread_list_get_at(QuorThreadList* list, size_t position) {
  quor_check(list);
  quor_check(position < list->items.size);
  return list->items.data[position];
}

// A hit returns the existing item, so each snapshot updates the same item and its run-time counter
// carries over to the next cpu_share. On a miss only `thread` is set. The new item goes into
// `search` at its sorted position and is appended to `items`.
QuorThreadListItem* quor_thread_list_get_or_insert(QuorThreadList* list, QuorThread* thread) {
  quor_check(list);
  const size_t position = search_position(list, thread);
  if (position < list->search.size && list->search.data[position]->thread == thread) {
    return list->search.data[position];
  }
  auto* item = static_cast<QuorThreadListItem*>(malloc(sizeof(QuorThreadListItem)));
  item->thread = thread;
  array_insert(list->search, position, item);
  array_insert(list->items, list->items.size, item);
  return item;
}

// Shifts the stored totals, then walks `items` and drops every item whose `tick` is not this
// snapshot's tick, meaning its task was not reported this time. Items that remain get their CPU
// share. For example, a call with (5000, 6) followed by one with (6000, 7) gives a delta of 1000.
void quor_thread_list_process(QuorThreadList* list, uint32_t runtime, uint32_t tick) {
  quor_check(list);
  list->runtime_previous = list->runtime_current;
  list->runtime_current = runtime;
  list->isr_previous = list->isr_current;
  list->isr_current = quor_hal_interrupt_get_time_in_isr_total();
  // Unsigned subtraction keeps the delta right across one wrap of the counter.
  const uint32_t runtime_delta = list->runtime_current - list->runtime_previous;

  size_t i = 0;
  while (i < list->items.size) {
    QuorThreadListItem* item = list->items.data[i];
    if (item->tick != tick) {
      // The item must be removed from `search` before it is freed, or the lookup would keep a
      // dangling pointer.
      array_erase(list->search, search_position(list, item->thread));
      array_erase(list->items, i);
      free(item);
      // `i` is not advanced, because the next item has moved into slot `i`.
      continue;
    }
    item->cpu = cpu_share(*item, runtime_delta);
    ++i;
  }
}

// Returns the fraction of the interval spent in interrupts, not a percentage as the items' `cpu`
// is. A zero interval, including before two snapshots exist, returns 0.
float quor_thread_list_get_isr_time(const QuorThreadList* list) {
  quor_check(list);
  const uint32_t runtime_delta = list->runtime_current - list->runtime_previous;
  if (runtime_delta == 0) return 0.0f;
  return static_cast<float>(list->isr_current - list->isr_previous) /
         static_cast<float>(runtime_delta);
}

// Must run in a task, not an interrupt. The scheduler stays suspended from the task count to the
// end of processing, so the set of tasks, their counters and the list agree. Returns false, with
// the scheduler resumed, when the status array cannot be allocated.
bool quor_thread_enumerate(QuorThreadList* list) {
  quor_check(list);
  quor_check(!quor_kernel_in_isr());

  vTaskSuspendAll();
  const uint32_t tick = xTaskGetTickCount();
  const UBaseType_t task_count = uxTaskGetNumberOfTasks();
  auto* status = static_cast<TaskStatus_t*>(malloc(task_count * sizeof(TaskStatus_t)));
  if (!status) {
    xTaskResumeAll();
    return false;
  }
  uint32_t total_runtime = 0;
  // `filled` may be smaller than `task_count`; only that many entries are read.
  const UBaseType_t filled = uxTaskGetSystemState(status, task_count, &total_runtime);

  for (UBaseType_t i = 0; i < filled; ++i) {
    const TaskStatus_t& task = status[i];
    QuorThreadListItem* item =
        quor_thread_list_get_or_insert(list, reinterpret_cast<QuorThread*>(task.xHandle));
    // A result of `(size_t)-1` is stored as 0 heap further down.
    const size_t heap = memmgr_heap_get_thread_memory(task.xHandle);
    copy_text(item->app_id, sizeof(item->app_id), quor_thread_get_appid(task.xHandle));
    copy_text(item->name, sizeof(item->name), task.pcTaskName);
    item->priority = static_cast<QuorThreadPriority>(task.uxCurrentPriority);
    // The device's addresses are 32 bits wide.
    item->stack_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task.pxStackBase));
    item->heap = heap == static_cast<size_t>(-1) ? 0 : heap;
    // The end pointer addresses the last stack word, so one word is added. For example, base
    // 0x2000 and end 0x2FFC with 4-byte words give 4096 bytes.
    item->stack_size = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(task.pxEndOfStack) -
                                             reinterpret_cast<const uint8_t*>(task.pxStackBase) +
                                             sizeof(StackType_t));
    item->stack_min_free = quor_thread_get_stack_space(task.xHandle);
    item->state = state_name(task.eCurrentState);
    // Shifting before storing lets cpu_share see both ends of the interval.
    item->counter_previous = item->counter_current;
    item->counter_current = task.ulRunTimeCounter;
    // Stamps the item as seen; process() drops every item without this stamp.
    item->tick = tick;
  }

  free(status);
  // Runs while the scheduler is still suspended, so the totals and items come from the same
  // moment.
  quor_thread_list_process(list, total_runtime, tick);
  xTaskResumeAll();
  return true;
}
