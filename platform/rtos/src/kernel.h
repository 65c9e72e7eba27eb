// Internal structure of the kernel, shared by its implementation files.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "rtos/port.h"
#include "rtos/freertos.h"

#define KASSERT(condition)                                  \
  do {                                                      \
    if (!(condition)) vApplicationKernelAssert(__FILE__, __LINE__); \
  } while (0)

namespace kernel {

struct Task;

// Tasks waiting for one object: most urgent first, first come first served within a priority.
class WaitList {
 public:
  void insert(Task* task);
  void remove(Task* task);
  void reposition(Task* task);
  Task* front() const { return tasks_.empty() ? nullptr : tasks_.front(); }
  bool empty() const { return tasks_.empty(); }
  const std::vector<Task*>& tasks() const { return tasks_; }

 private:
  std::vector<Task*> tasks_;
};

enum class TaskState { Ready, Blocked, Suspended };

struct Task {
  StaticTask_t* handle = nullptr;
  TaskFunction_t code = nullptr;
  void* parameter = nullptr;
  char name[configMAX_TASK_NAME_LEN] = {};
  UBaseType_t priority = 0;
  UBaseType_t base_priority = 0;
  UBaseType_t mutexes_held = 0;
  TaskState state = TaskState::Ready;
  UBaseType_t number = 0;

  // While blocked: the object's wait list (if any), what it waits for, and its deadline.
  WaitList* wait_list = nullptr;
  const char* wait_what = nullptr;
  const void* wait_object = nullptr;
  bool delayed = false;
  std::multimap<uint64_t, Task*>::iterator delay_entry;
  bool timed_out = false;

  // Event-group wait condition and the bits seen when it was met.
  EventBits_t wait_bits = 0;
  bool wait_all = false;
  bool wait_clear = false;
  EventBits_t wait_result = 0;

  void* tls[configNUM_THREAD_LOCAL_STORAGE_POINTERS] = {};
  uint32_t notify_value[configTASK_NOTIFICATION_ARRAY_ENTRIES] = {};
  uint8_t notify_state[configTASK_NOTIFICATION_ARRAY_ENTRIES] = {};

  uint64_t run_time_ns = 0;
  StackType_t* stack = nullptr;
  uint32_t stack_words = 0;
  rtos_port::Context* context = nullptr;
};

struct Kernel {
  Kernel();
  bool started = false;
  // Before the scheduler starts, main runs as this stand-in task (it can hold a mutex).
  Task boot;
  UBaseType_t scheduler_suspended = 0;
  bool yield_pending = false;
  uint32_t critical_nesting = 0;
  Task* current = nullptr;
  Task* idle = nullptr;
  Task* timer_task = nullptr;
  std::deque<Task*> ready[configMAX_PRIORITIES];
  std::multimap<uint64_t, Task*> delayed;  // by wake tick, then by blocking order
  std::vector<Task*> tasks;                 // live tasks in creation order
  UBaseType_t next_number = 1;
  uint64_t switched_in_at = 0;              // task clock when `current` started running
  uint64_t slice_start_tick = 0;            // tick of the last tick handled or switch made
};

Kernel& k();

inline Task* task_of(TaskHandle_t handle) {
  return handle == nullptr ? nullptr : *reinterpret_cast<Task**>(handle);
}
// The task a handle names, or the calling task for null.
Task* task_or_current(TaskHandle_t handle);

// Ticks since start (64-bit, never wraps).
uint64_t tick64();
// Virtual time minus the time spent in interrupt handlers: the clock of task run times.
uint64_t task_clock_ns();

void make_ready(Task* task);
void remove_from_ready(Task* task);
// Takes a task off whatever it is blocked on (wait list and deadline).
void unlink_blocked(Task* task);
// Blocks the calling task on `list` (may be null) for `ticks` (portMAX_DELAY: no time-out).
// Returns true when woken by the object, false on time-out.
bool block_current(WaitList* list, TickType_t ticks, const char* what, const void* object);
// Unblocks a task for an event. True when it is more urgent than the running task.
bool wake(Task* task);
// Wakes the first waiter of `list`, if any. True when it is more urgent than the running task.
bool wake_first(WaitList& list);
// After waking tasks: from a thread, switch now if one is more urgent; from an interrupt,
// report it through `higher_priority_task_woken` (and remember it as a pending yield).
void preempt_if(bool more_urgent_woken, BaseType_t* higher_priority_task_woken = nullptr);
void set_priority(Task* task, UBaseType_t priority);
// A ready task is more urgent than the running one.
bool more_urgent_ready();
// The pended switch: runs the most urgent ready task.
void switch_context();

const char* object_name(const void* object);
void register_object_name(const void* object, const char* name);
void forget_object_name(const void* object);

// Internal queue used by the timer service.
struct Queue;

}  // namespace kernel
