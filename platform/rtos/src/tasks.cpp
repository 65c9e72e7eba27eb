// Task creation, deletion, suspension, delays, priorities, local storage and introspection.
#include <algorithm>
#include <cstring>

#include "kernel.h"

namespace kernel {
namespace {

// On a 64-bit host, host frames hold 8-byte words where the device holds 4-byte ones: half the
// host bytes a task's thread has touched is our estimate of what the device would use.
constexpr uint32_t kHostToDeviceStackRatio = 2;

// Port thread entry: runs the task function with its parameter.
void task_entry(void* arg) {
  Task* t = static_cast<Task*>(arg);
  t->code(t->parameter);
  // A task function must never return; it deletes itself instead.
  KASSERT(false);
}

uint32_t unused_stack_words(Task* t) {
  // Host bytes are halved, then rounded up to 4-byte words: 1000 host bytes give 500 bytes, 125
  // words, so a 256-word stack has 131 unused; use beyond the stack reports 0.
  const uint32_t used_bytes = rtos_port::stack_used_bytes(t->context) / kHostToDeviceStackRatio;
  const uint32_t used_words = (used_bytes + 3) / 4;
  return used_words >= t->stack_words ? 0 : t->stack_words - used_words;
}

// Run-time statistics count cycles of the 180 MHz core clock in 32 bits, as the device's cycle
// counter does (so they wrap every 23.8 s, and the interrupt layer's totals share the unit).
uint32_t run_time_counter(uint64_t ns) { return static_cast<uint32_t>(ns * 180 / 1000); }

eTaskState state_of(const Task* t) {
  // The running task reports eRunning whatever its state field holds.
  if (t == k().current) return eRunning;
  switch (t->state) {
    case TaskState::Ready: return eReady;
    case TaskState::Blocked: return eBlocked;
    case TaskState::Suspended: return eSuspended;
  }
  return eInvalid;
}

void forget(Task* t) {
  auto& tasks = k().tasks;
  tasks.erase(std::find(tasks.begin(), tasks.end(), t));
  *reinterpret_cast<Task**>(t->handle) = nullptr;
}

}  // namespace
}  // namespace kernel

using namespace kernel;

extern "C" {

TaskHandle_t xTaskCreateStatic(TaskFunction_t code, const char* name, uint32_t stack_depth_words,
                               void* parameter, UBaseType_t priority, StackType_t* stack,
                               StaticTask_t* task_buffer) {
  KASSERT(code != nullptr && stack != nullptr && task_buffer != nullptr);
  KASSERT(priority < configMAX_PRIORITIES && stack_depth_words > 0);
  auto* t = new Task();
  // The caller's buffer is the handle; its first word points to the heap Task.
  t->handle = task_buffer;
  t->code = code;
  t->parameter = parameter;
  if (name != nullptr) std::strncpy(t->name, name, configMAX_TASK_NAME_LEN - 1);
  t->priority = t->base_priority = priority;
  // Numbers follow creation order and are reported as xTaskNumber.
  t->number = k().next_number++;
  t->stack = stack;
  t->stack_words = stack_depth_words;
  *reinterpret_cast<Task**>(task_buffer) = t;
  t->context = rtos_port::context_create(t->name, task_entry, t);
  k().tasks.push_back(t);
  make_ready(t);
  // A higher-priority task created by a running task runs at once; before start or from an
  // interrupt nothing switches.
  if (k().started && !rtos_port::in_isr()) preempt_if(priority > k().current->priority);
  return reinterpret_cast<TaskHandle_t>(task_buffer);
}

void vTaskDelete(TaskHandle_t handle) {
  auto& K = k();
  Task* t = task_or_current(handle);
  // The task is taken out of every ready, wait and delay list before its memory goes.
  if (t->state == TaskState::Ready) remove_from_ready(t);
  unlink_blocked(t);
  forget(t);
  rtos_port::Context* context = t->context;
  if (t == K.current) {
    KASSERT(K.scheduler_suspended == 0 && !rtos_port::in_isr());
    Task* next = nullptr;
    for (int p = configMAX_PRIORITIES - 1; p >= 0 && next == nullptr; --p) {
      if (!K.ready[p].empty()) next = K.ready[p].front();
    }
    delete t;
    K.current = next;
    K.switched_in_at = task_clock_ns();
    if (rtos_port::tracing()) rtos_port::trace(std::string("exit -> ") + next->name);
    // Execution continues on the next task's context without saving the deleted one.
    rtos_port::context_exit(next->context);
  }
  delete t;
  rtos_port::context_discard(context);
}

void vTaskSuspend(TaskHandle_t handle) {
  auto& K = k();
  Task* t = task_or_current(handle);
  if (t->state == TaskState::Ready) remove_from_ready(t);
  // A suspended task is in no list, so only vTaskResume makes it run again.
  unlink_blocked(t);
  t->state = TaskState::Suspended;
  if (t == K.current && K.started) {
    KASSERT(K.scheduler_suspended == 0 && !rtos_port::in_isr());
    switch_context();
  }
}

void vTaskResume(TaskHandle_t handle) {
  Task* t = task_of(handle);
  KASSERT(t != nullptr);
  // Resuming a task that is not suspended, or the caller itself, does nothing.
  if (t->state != TaskState::Suspended || t == k().current) return;
  make_ready(t);
  preempt_if(t->priority > k().current->priority);
}

void vTaskDelay(TickType_t ticks) {
  // A zero delay is only a yield to equals.
  if (ticks == 0) {
    vPortYield();
    return;
  }
  block_current(nullptr, ticks, "delay", nullptr);
}

// E.g. previous 100, increment 10: at now 105 it blocks 5 ticks; at now 115 it returns pdFALSE at
// once, and previous becomes 110 either way, so the next period targets 120.
BaseType_t xTaskDelayUntil(TickType_t* previous_wake_time, TickType_t increment) {
  KASSERT(previous_wake_time != nullptr && increment > 0);
  const TickType_t now = xTaskGetTickCount();
  const TickType_t wake = *previous_wake_time + increment;
  bool should_delay;
  // now below the previous wake means the counter wrapped since; then only a wake that also
  // wrapped and is still ahead waits.
  if (now < *previous_wake_time) {
    should_delay = wake < *previous_wake_time && wake > now;
  } else {
    should_delay = wake < *previous_wake_time || wake > now;
  }
  *previous_wake_time = wake;
  if (!should_delay) return pdFALSE;
  block_current(nullptr, wake - now, "delay", nullptr);
  return pdTRUE;
}

UBaseType_t uxTaskPriorityGet(TaskHandle_t handle) { return task_or_current(handle)->priority; }

void vTaskPrioritySet(TaskHandle_t handle, UBaseType_t priority) {
  auto& K = k();
  KASSERT(priority < configMAX_PRIORITIES);
  Task* t = task_or_current(handle);
  // A priority raised by mutex inheritance stays until the mutex is given back.
  const bool inherited = t->priority != t->base_priority;
  t->base_priority = priority;
  // The base priority always changes; the effective one changes only with no inheritance in effect
  // or when the new value is higher.
  if (!inherited || priority > t->priority) set_priority(t, priority);
  // Lowering the running task's priority can let a ready task outrank it.
  if (K.started) preempt_if(more_urgent_ready());
}

eTaskState eTaskGetState(TaskHandle_t handle) {
  Task* t = task_of(handle);
  return t == nullptr ? eDeleted : state_of(t);
}

TaskHandle_t xTaskGetCurrentTaskHandle(void) {
  // Before start this returns nullptr, not the boot context.
  return k().started ? reinterpret_cast<TaskHandle_t>(k().current->handle) : nullptr;
}

TaskHandle_t xTaskGetIdleTaskHandle(void) {
  Task* t = k().idle;
  return t == nullptr ? nullptr : reinterpret_cast<TaskHandle_t>(t->handle);
}

const char* pcTaskGetName(TaskHandle_t handle) { return task_or_current(handle)->name; }

UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t handle) {
  return unused_stack_words(task_or_current(handle));
}

void vTaskSetThreadLocalStoragePointer(TaskHandle_t handle, BaseType_t index, void* value) {
  if (index < 0 || index >= configNUM_THREAD_LOCAL_STORAGE_POINTERS) return;
  task_or_current(handle)->tls[index] = value;
}

void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t handle, BaseType_t index) {
  if (index < 0 || index >= configNUM_THREAD_LOCAL_STORAGE_POINTERS) return nullptr;
  // Unlike task_or_current, a handle with no task gives nullptr rather than asserting.
  Task* t = handle == nullptr ? k().current : task_of(handle);
  return t == nullptr ? nullptr : t->tls[index];
}

UBaseType_t uxTaskGetNumberOfTasks(void) { return static_cast<UBaseType_t>(k().tasks.size()); }

UBaseType_t uxTaskGetSystemState(TaskStatus_t* status_array, UBaseType_t array_size,
                                 uint32_t* total_run_time) {
  auto& K = k();
  // An array too small for every task gets nothing filled and 0 is returned.
  if (status_array == nullptr || array_size < K.tasks.size()) return 0;
  const uint64_t clock = task_clock_ns();
  UBaseType_t n = 0;
  for (Task* t : K.tasks) {
    TaskStatus_t& s = status_array[n++];
    uint64_t run_time = t->run_time_ns;
    // The running task's time includes its current slice.
    if (t == K.current) run_time += clock - K.switched_in_at;
    s.xHandle = reinterpret_cast<TaskHandle_t>(t->handle);
    s.pcTaskName = t->name;
    s.xTaskNumber = t->number;
    s.eCurrentState = state_of(t);
    s.uxCurrentPriority = t->priority;
    s.uxBasePriority = t->base_priority;
    s.ulRunTimeCounter = run_time_counter(run_time);
    s.pxStackBase = t->stack;
    s.pxEndOfStack = t->stack + t->stack_words - 1;
    // Clamped to the 16-bit field.
    s.usStackHighWaterMark = static_cast<uint16_t>(std::min<uint32_t>(unused_stack_words(t), 0xFFFF));
  }
  // The total is the whole task clock in the same cycle unit.
  if (total_run_time != nullptr) *total_run_time = run_time_counter(clock);
  return n;
}

}  // extern "C"
