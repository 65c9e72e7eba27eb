// Queues of fixed-size items, and the semaphores and mutexes built on them.
#include <cstring>

#include "kernel.h"

namespace kernel {

// Semaphores and mutexes have an item size of 0: count is then the number of available tokens.
enum class QueueKind { Queue, Binary, Counting, Mutex, RecursiveMutex };

// For item queues, storage is a caller-owned ring of length slots of item_size bytes each, and
// count items are stored from read onward. For a mutex, a count of 1 means it is free.
struct Queue {
  QueueKind kind = QueueKind::Queue;
  uint8_t* storage = nullptr;
  UBaseType_t length = 0;
  UBaseType_t item_size = 0;
  UBaseType_t count = 0;
  UBaseType_t read = 0;  // index of the oldest item
  WaitList senders;
  WaitList receivers;
  Task* holder = nullptr;  // mutexes
  // Nesting depth of a recursive mutex, changed only by the recursive take and give calls.
  UBaseType_t recursion = 0;
};

namespace {

bool is_mutex(const Queue* q) { return q->kind == QueueKind::Mutex || q->kind == QueueKind::RecursiveMutex; }

// The handle is the caller's buffer, whose first word points at the queue; a deleted queue fails
// the second assertion.
Queue* queue_of(QueueHandle_t handle) {
  KASSERT(handle != nullptr);
  Queue* q = *reinterpret_cast<Queue**>(handle);
  KASSERT(q != nullptr);
  return q;
}

// count starts at 0, so semaphore creators set it afterwards. An item size of 0 needs no storage.
QueueHandle_t create(StaticQueue_t* buffer, QueueKind kind, UBaseType_t length, UBaseType_t item_size,
                     uint8_t* storage) {
  KASSERT(buffer != nullptr && length > 0);
  KASSERT(item_size == 0 || storage != nullptr);
  auto* q = new Queue();
  q->kind = kind;
  q->length = length;
  q->item_size = item_size;
  q->storage = storage;
  *reinterpret_cast<Queue**>(buffer) = q;
  return reinterpret_cast<QueueHandle_t>(buffer);
}

// Callers must first check that count < length. Writing to the front moves read back one slot with
// wrap-around (length 4, read 0 gives read 3). Writing to the back uses (read + count) % length,
// so read 3 with count 2 gives slot 1.
void copy_in(Queue* q, const void* item, bool to_front) {
  if (q->item_size != 0) {
    UBaseType_t slot;
    if (to_front) {
      q->read = (q->read + q->length - 1) % q->length;
      slot = q->read;
    } else {
      slot = (q->read + q->count) % q->length;
    }
    std::memcpy(q->storage + slot * q->item_size, item, q->item_size);
  }
  ++q->count;
}

// A null buffer skips the copy, which semaphore takes rely on. A peek leaves both read and count
// unchanged.
void copy_out(Queue* q, void* buffer, bool remove) {
  if (q->item_size != 0 && buffer != nullptr) {
    std::memcpy(buffer, q->storage + q->read * q->item_size, q->item_size);
  }
  if (remove) {
    q->read = (q->read + 1) % q->length;
    --q->count;
  }
}

// The highest priority among the tasks waiting for a mutex, for priority inheritance.
UBaseType_t highest_waiter(const Queue* q) {
  Task* t = q->receivers.front();
  return t == nullptr ? 0 : t->priority;
}

// count is set back to 1 before waking, so the woken receiver finds the mutex free when it
// retries. The check against more_urgent_ready covers both the woken waiter and the holder's own
// lowered priority.
void release_mutex(Queue* q) {
  Task* holder = q->holder;
  q->holder = nullptr;
  q->count = 1;
  // An inherited priority is dropped once the holder holds no mutex any more.
  if (--holder->mutexes_held == 0 && holder->priority != holder->base_priority) {
    set_priority(holder, holder->base_priority);
  }
  wake_first(q->receivers);
  preempt_if(more_urgent_ready());
}

// This is a loop because a woken sender must check for space again: time may have passed or the
// slot may be taken. The first block records the start time, and later passes shrink ticks through
// xTaskCheckForTimeOut. The result of block_current is ignored, because the check at the top of
// the loop decides.
BaseType_t send(QueueHandle_t handle, const void* item, TickType_t ticks, bool to_front) {
  Queue* q = queue_of(handle);
  KASSERT(!(item == nullptr && q->item_size != 0));
  TimeOut_t timeout;
  bool timing = false;
  for (;;) {
    if (q->count < q->length) {
      copy_in(q, item, to_front);
      preempt_if(wake_first(q->receivers));
      return pdPASS;
    }
    if (ticks == 0) return errQUEUE_FULL;
    if (!timing) {
      vTaskSetTimeOutState(&timeout);
      timing = true;
    } else if (xTaskCheckForTimeOut(&timeout, &ticks) != pdFALSE) {
      return errQUEUE_FULL;
    }
    block_current(&q->senders, ticks, "queue send", handle);
  }
}

// The loop and time-out work as in send. A peek leaves the item in place, so it passes the wake-up
// on to the next receiver. A removal records the mutex holder and wakes a sender for the freed
// slot.
BaseType_t receive(QueueHandle_t handle, void* buffer, TickType_t ticks, bool remove) {
  Queue* q = queue_of(handle);
  TimeOut_t timeout;
  bool timing = false;
  bool inherited = false;
  for (;;) {
    if (q->count > 0) {
      copy_out(q, buffer, remove);
      if (!remove) {
        preempt_if(wake_first(q->receivers));
        return pdPASS;
      }
      if (is_mutex(q)) {
        q->holder = k().current;
        ++q->holder->mutexes_held;
      }
      preempt_if(wake_first(q->senders));
      return pdPASS;
    }
    if (ticks == 0) return errQUEUE_EMPTY;
    if (!timing) {
      vTaskSetTimeOutState(&timeout);
      timing = true;
    } else if (xTaskCheckForTimeOut(&timeout, &ticks) != pdFALSE) {
      // The holder's priority is recomputed only when this is the only mutex it holds; with more
      // than one, it is left raised.
      if (inherited && q->holder != nullptr) {
        // Give back what this task lent the holder, keeping what other waiters still lend.
        Task* h = q->holder;
        UBaseType_t p = h->base_priority;
        if (highest_waiter(q) > p) p = highest_waiter(q);
        if (h->mutexes_held == 1 && h->priority != p) set_priority(h, p);
      }
      return errQUEUE_EMPTY;
    }
    // Before blocking, a waiter of higher priority raises the holder to its own priority; this
    // step never lowers it.
    if (is_mutex(q) && q->holder != nullptr && q->holder->priority < k().current->priority) {
      set_priority(q->holder, k().current->priority);
      inherited = true;
    }
    block_current(&q->receivers, ticks, is_mutex(q) ? "mutex" : "queue receive", handle);
  }
}

// A mutex may be given only by its holder and never from an interrupt; the call fails otherwise.
// Semaphores count up to their length and return errQUEUE_FULL once there.
BaseType_t give(QueueHandle_t handle, BaseType_t* woken) {
  Queue* q = queue_of(handle);
  if (is_mutex(q)) {
    if (q->holder == nullptr || q->holder != k().current || rtos_port::in_isr()) return pdFAIL;
    release_mutex(q);
    return pdPASS;
  }
  if (q->count >= q->length) return errQUEUE_FULL;
  ++q->count;
  preempt_if(wake_first(q->receivers), woken);
  return pdPASS;
}

}  // namespace
}  // namespace kernel

using namespace kernel;

extern "C" {

QueueHandle_t xQueueCreateStatic(UBaseType_t length, UBaseType_t item_size, uint8_t* storage,
                                 StaticQueue_t* queue_buffer) {
  return create(queue_buffer, QueueKind::Queue, length, item_size, storage);
}

BaseType_t xQueueSendToBack(QueueHandle_t queue, const void* item, TickType_t ticks_to_wait) {
  return send(queue, item, ticks_to_wait, false);
}

BaseType_t xQueueSendToFront(QueueHandle_t queue, const void* item, TickType_t ticks_to_wait) {
  return send(queue, item, ticks_to_wait, true);
}

BaseType_t xQueueReceive(QueueHandle_t queue, void* buffer, TickType_t ticks_to_wait) {
  return receive(queue, buffer, ticks_to_wait, true);
}

BaseType_t xQueuePeek(QueueHandle_t queue, void* buffer, TickType_t ticks_to_wait) {
  return receive(queue, buffer, ticks_to_wait, false);
}

// Never blocks: a full queue fails at once.
BaseType_t xQueueSendToBackFromISR(QueueHandle_t queue, const void* item,
                                   BaseType_t* higher_priority_task_woken) {
  Queue* q = queue_of(queue);
  if (q->count >= q->length) return errQUEUE_FULL;
  copy_in(q, item, false);
  preempt_if(wake_first(q->receivers), higher_priority_task_woken);
  return pdPASS;
}

// Never blocks: an empty queue fails at once.
BaseType_t xQueueReceiveFromISR(QueueHandle_t queue, void* buffer,
                                BaseType_t* higher_priority_task_woken) {
  Queue* q = queue_of(queue);
  if (q->count == 0) return pdFAIL;
  copy_out(q, buffer, true);
  preempt_if(wake_first(q->senders), higher_priority_task_woken);
  return pdPASS;
}

UBaseType_t uxQueueMessagesWaiting(QueueHandle_t queue) { return queue_of(queue)->count; }
UBaseType_t uxQueueMessagesWaitingFromISR(QueueHandle_t queue) { return queue_of(queue)->count; }

UBaseType_t uxQueueSpacesAvailable(QueueHandle_t queue) {
  Queue* q = queue_of(queue);
  return q->length - q->count;
}

// Discards all items and wakes the first waiting sender; the assertion rejects mutexes.
BaseType_t xQueueReset(QueueHandle_t queue) {
  Queue* q = queue_of(queue);
  KASSERT(!is_mutex(q));
  q->count = 0;
  q->read = 0;
  preempt_if(wake_first(q->senders));
  return pdPASS;
}

// Deleting with tasks still waiting fails the assertion. Nulling the pointer makes later use of
// the handle fail queue_of.
void vQueueDelete(QueueHandle_t queue) {
  Queue* q = queue_of(queue);
  KASSERT(q->senders.empty() && q->receivers.empty());
  forget_object_name(queue);
  *reinterpret_cast<Queue**>(queue) = nullptr;
  delete q;
}

void vQueueAddToRegistry(QueueHandle_t queue, const char* name) { register_object_name(queue, name); }

// Starts empty, so the first take blocks until a give.
SemaphoreHandle_t xSemaphoreCreateBinaryStatic(StaticSemaphore_t* buffer) {
  return create(buffer, QueueKind::Binary, 1, 0, nullptr);
}

// The length is the maximum count, which give stops at.
SemaphoreHandle_t xSemaphoreCreateCountingStatic(UBaseType_t max_count, UBaseType_t initial_count,
                                                 StaticSemaphore_t* buffer) {
  KASSERT(initial_count <= max_count);
  QueueHandle_t h = create(buffer, QueueKind::Counting, max_count, 0, nullptr);
  queue_of(h)->count = initial_count;
  return h;
}

// A count of 1 marks the mutex free.
SemaphoreHandle_t xSemaphoreCreateMutexStatic(StaticSemaphore_t* buffer) {
  QueueHandle_t h = create(buffer, QueueKind::Mutex, 1, 0, nullptr);
  queue_of(h)->count = 1;
  return h;
}

SemaphoreHandle_t xSemaphoreCreateRecursiveMutexStatic(StaticSemaphore_t* buffer) {
  QueueHandle_t h = create(buffer, QueueKind::RecursiveMutex, 1, 0, nullptr);
  queue_of(h)->count = 1;
  return h;
}

BaseType_t xSemaphoreTake(SemaphoreHandle_t semaphore, TickType_t ticks_to_wait) {
  KASSERT(!rtos_port::in_isr());
  return receive(semaphore, nullptr, ticks_to_wait, true);
}

BaseType_t xSemaphoreGive(SemaphoreHandle_t semaphore) { return give(semaphore, nullptr); }

// A re-take by the holder only deepens the nesting and leaves count alone. The first take goes
// through receive, with priority inheritance, and any failure, including a time-out, is reported
// as pdFAIL.
BaseType_t xSemaphoreTakeRecursive(SemaphoreHandle_t mutex, TickType_t ticks_to_wait) {
  Queue* q = queue_of(mutex);
  KASSERT(q->kind == QueueKind::RecursiveMutex && !rtos_port::in_isr());
  if (q->holder != nullptr && q->holder == k().current) {
    ++q->recursion;
    return pdPASS;
  }
  if (receive(mutex, nullptr, ticks_to_wait, true) != pdPASS) return pdFAIL;
  q->recursion = 1;
  return pdPASS;
}

// The mutex is released only when the depth reaches 0. After two takes, the first give leaves a
// depth of 1 and the second releases it.
BaseType_t xSemaphoreGiveRecursive(SemaphoreHandle_t mutex) {
  Queue* q = queue_of(mutex);
  KASSERT(q->kind == QueueKind::RecursiveMutex);
  if (q->holder == nullptr || q->holder != k().current) return pdFAIL;
  if (--q->recursion > 0) return pdPASS;
  release_mutex(q);
  return pdPASS;
}

// Takes a token without blocking and wakes the first waiting sender, if any.
BaseType_t xSemaphoreTakeFromISR(SemaphoreHandle_t semaphore, BaseType_t* higher_priority_task_woken) {
  Queue* q = queue_of(semaphore);
  KASSERT(!is_mutex(q));
  if (q->count == 0) return pdFAIL;
  --q->count;
  preempt_if(wake_first(q->senders), higher_priority_task_woken);
  return pdPASS;
}

BaseType_t xSemaphoreGiveFromISR(SemaphoreHandle_t semaphore, BaseType_t* higher_priority_task_woken) {
  KASSERT(!is_mutex(queue_of(semaphore)));
  return give(semaphore, higher_priority_task_woken);
}

UBaseType_t uxSemaphoreGetCount(SemaphoreHandle_t semaphore) { return queue_of(semaphore)->count; }

// Returns the task's public handle, not the kernel's Task.
TaskHandle_t xSemaphoreGetMutexHolder(SemaphoreHandle_t mutex) {
  Queue* q = queue_of(mutex);
  return q->holder == nullptr ? nullptr : reinterpret_cast<TaskHandle_t>(q->holder->handle);
}

TaskHandle_t xSemaphoreGetMutexHolderFromISR(SemaphoreHandle_t mutex) { return xSemaphoreGetMutexHolder(mutex); }

}  // extern "C"
