// Scheduling: ready lists, blocking and waking, the tick, the context switch, scheduler
// suspension, critical sections and the start of the scheduler.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <unordered_map>

#include "cmsis/cortex_m4.h"
#include "kernel.h"

namespace kernel {

namespace {

// Ticks are 1 ms of port time: tick64 divides the port's nanosecond clock by this, and
// next_tick_event multiplies tick numbers back into nanoseconds.
constexpr uint64_t kNsPerTick = 1000000;
// All ones marks "no timed event", so std::min against any real deadline picks the deadline.
constexpr uint64_t kNever = ~uint64_t{0};

// Scans from the highest priority down and returns the head of the first non-empty ready list, so
// among equals the task queued longest runs first; nullptr only when every list is empty.
Task* most_urgent_ready() {
  auto& K = k();
  for (int p = configMAX_PRIORITIES - 1; p >= 0; --p) {
    if (!K.ready[p].empty()) return K.ready[p].front();
  }
  return nullptr;
}

// The tick interrupt: wakes tasks whose time-out expired, slices time among equals, and takes a
// yield that an interrupt left pending.
void tick_handler() {
  auto& K = k();
  // Ticks that arrive before vTaskStartScheduler sets started do nothing.
  if (!K.started) return;
  const uint64_t now = tick64();
  // Restarting the slice here makes next_tick_event ask for the next boundary, (now + 1) *
  // kNsPerTick.
  K.slice_start_tick = now;
  // A yield that preempt_if deferred inside an interrupt is taken at this tick even if nothing
  // else changes.
  bool switch_needed = K.yield_pending;
  // The loop treats begin() as the earliest deadline and stops at the first one still in the
  // future; with entries at ticks 5, 5 and 9 and now = 7, the two at tick 5 wake.
  while (!K.delayed.empty() && K.delayed.begin()->first <= now) {
    Task* t = K.delayed.begin()->second;
    // unlink_blocked erases this task's own delayed entry, so begin() moves on and the loop ends;
    // it also takes the task off any wait list.
    unlink_blocked(t);
    // block_current returns the negation of this, so the waiter sees false.
    t->timed_out = true;
    make_ready(t);
    // Only a strictly higher priority forces a switch; a woken equal just queues behind the
    // current task.
    if (t->priority > K.current->priority) switch_needed = true;
  }
  auto& peers = K.ready[K.current->priority];
  // Rotation applies only while the running task is still Ready in its list, has equals, and is
  // not the idle task, which yields to its equals in idle_task_body.
  if (K.current->state == TaskState::Ready && peers.size() > 1 && K.current != K.idle) {
    // Time slice: the running task goes behind its equals.
    peers.erase(std::find(peers.begin(), peers.end(), K.current));
    peers.push_back(K.current);
    switch_needed = true;
  }
  // The switch happens later, when the port runs the switch_context hook installed by
  // vTaskStartScheduler.
  if (switch_needed) rtos_port::pend_switch();
}

// Returns the absolute port time in ns of the next tick that has work: the earliest delay
// deadline, or the next tick boundary when slicing or a yield is pending; e.g. a deadline at tick
// 40 and a slice started at tick 12 give min(40,000,000, 13,000,000) = 13,000,000.
uint64_t next_tick_event() {
  auto& K = k();
  uint64_t next = K.delayed.empty() ? kNever : K.delayed.begin()->first * kNsPerTick;
  const bool slicing = K.current != nullptr && K.current != K.idle &&
                       K.ready[K.current->priority].size() > 1;
  // Tickless: the next tick boundary matters only for a time slice or a pending yield.
  if (K.yield_pending || slicing) next = std::min(next, (K.slice_start_tick + 1) * kNsPerTick);
  return next;
}

// Builds one text line per task for the port's diagnostics, adding what a blocked task waits on
// and the object's registered name and address.
std::string blocked_report() {
  std::string out;
  for (const Task* t : k().tasks) {
    char line[256];
    // The running task is matched by identity, since its state field stays Ready while it runs.
    const char* state = t == k().current ? "running"
                        : t->state == TaskState::Ready ? "ready"
                        : t->state == TaskState::Suspended ? "suspended"
                                                           : "blocked";
    std::snprintf(line, sizeof line, "  task \"%s\" priority %u: %s", t->name,
                  static_cast<unsigned>(t->priority), state);
    out += line;
    // block_current clears wait_what on return, so only a task still inside a wait shows a reason.
    if (t->state == TaskState::Blocked && t->wait_what != nullptr) {
      out += " on ";
      out += t->wait_what;
      if (t->wait_object != nullptr) {
        const char* name = object_name(t->wait_object);
        // An object with no registered name prints an empty name before its address.
        std::snprintf(line, sizeof line, " %s (%p)", name ? name : "", t->wait_object);
        out += line;
      }
    }
    out += "\n";
  }
  return out;
}

void idle_task_body(void*) {
  for (;;) {
    // Other tasks at the idle priority get their turn before the CPU sleeps.
    if (k().ready[tskIDLE_PRIORITY].size() > 1) vPortYield();
    rtos_port::idle_wait();
  }
}

std::unordered_map<const void*, const char*>& names() {
  // The map is created once and never destroyed, so it stays usable even while static objects are
  // torn down.
  static auto* map = new std::unordered_map<const void*, const char*>();
  return *map;
}

}  // namespace

// The boot record stands for the context that calls main, so current is non-null before any task
// exists and priority comparisons in wake and preempt_if have a target.
Kernel::Kernel() {
  std::strncpy(boot.name, "main", sizeof boot.name - 1);
  current = &boot;
}

Kernel& k() {
  static Kernel* kernel = new Kernel();
  return *kernel;
}

// A null handle means the calling task; a handle that resolves to no task asserts.
Task* task_or_current(TaskHandle_t handle) {
  Task* t = handle == nullptr ? k().current : task_of(handle);
  KASSERT(t != nullptr);
  return t;
}

uint64_t tick64() { return rtos_port::now_ns() / kNsPerTick; }
// Port time minus time spent in interrupts, so run-time accounting charges tasks only.
uint64_t task_clock_ns() { return rtos_port::now_ns() - rtos_port::isr_time_ns(); }

// Appends at the tail, so a newly ready task runs after its equals that were already ready.
void make_ready(Task* task) {
  task->state = TaskState::Ready;
  k().ready[task->priority].push_back(task);
}

// A task missing from its list is left alone, e.g. the running task that block_current already
// removed.
void remove_from_ready(Task* task) {
  auto& list = k().ready[task->priority];
  auto it = std::find(list.begin(), list.end(), task);
  if (it != list.end()) list.erase(it);
}

// Does nothing for a task with no wait list and no delay entry; clearing both fields keeps a
// second call from erasing a stale iterator.
void unlink_blocked(Task* task) {
  if (task->wait_list != nullptr) task->wait_list->remove(task);
  task->wait_list = nullptr;
  if (task->delayed) k().delayed.erase(task->delay_entry);
  task->delayed = false;
}

// Blocks the running task on list, or only on time when list is null, for ticks (portMAX_DELAY
// means no time-out); returns true if wake ended the wait and false if the delay expired.
bool block_current(WaitList* list, TickType_t ticks, const char* what, const void* object) {
  auto& K = k();
  // With the scheduler suspended, switch_context would only set yield_pending and return while the
  // task is still marked Blocked.
  KASSERT(K.started && K.scheduler_suspended == 0 && !rtos_port::in_isr() && !rtos_port::interrupts_masked());
  Task* t = K.current;
  remove_from_ready(t);
  t->state = TaskState::Blocked;
  t->timed_out = false;
  t->wait_list = list;
  t->wait_what = what;
  t->wait_object = object;
  if (list != nullptr) list->insert(t);
  if (ticks != portMAX_DELAY) {
    // The key is an absolute tick: blocking at tick 100 for 5 ticks stores 105, and the kept
    // iterator lets unlink_blocked erase exactly this entry.
    t->delay_entry = K.delayed.emplace(tick64() + ticks, t);
    t->delayed = true;
  }
  // Returns only after the task has been made ready again and chosen to run.
  switch_context();
  t->wait_what = nullptr;
  t->wait_object = nullptr;
  return !t->timed_out;
}

// Returns whether the woken task outranks the running one, the flag preempt_if takes.
bool wake(Task* task) {
  unlink_blocked(task);
  task->timed_out = false;
  make_ready(task);
  return k().current != nullptr && task->priority > k().current->priority;
}

// Wakes only the head of the list; false when the list is empty.
bool wake_first(WaitList& list) {
  Task* t = list.front();
  return t != nullptr && wake(t);
}

// Inside an interrupt the switch is deferred to the next tick through yield_pending, and the
// caller's flag lets it request one through vPortYieldFromISR; from a task it is requested at
// once, once started.
void preempt_if(bool more_urgent_woken, BaseType_t* higher_priority_task_woken) {
  if (!more_urgent_woken) return;
  if (rtos_port::in_isr()) {
    k().yield_pending = true;
    if (higher_priority_task_woken != nullptr) *higher_priority_task_woken = pdTRUE;
    return;
  }
  if (k().started) rtos_port::pend_switch();
}

// A ready task moves to the tail of its new ready list; any other task just takes the value and
// its wait list reorders it.
void set_priority(Task* task, UBaseType_t priority) {
  if (task->priority == priority) return;
  if (task->state == TaskState::Ready) {
    remove_from_ready(task);
    task->priority = priority;
    k().ready[priority].push_back(task);
  } else {
    task->priority = priority;
    if (task->wait_list != nullptr) task->wait_list->reposition(task);
  }
}

// Only strictly higher priorities count, so equals never preempt.
bool more_urgent_ready() {
  auto& K = k();
  if (K.current == nullptr) return false;
  for (int p = configMAX_PRIORITIES - 1; p > static_cast<int>(K.current->priority); --p) {
    if (!K.ready[p].empty()) return true;
  }
  return false;
}

void switch_context() {
  auto& K = k();
  // The outgoing task's work up to here is its own time.
  rtos_port::charge_cpu();
  // A switch asked for while suspended is remembered here, and xTaskResumeAll later turns it into
  // pend_switch.
  if (K.scheduler_suspended != 0) {
    K.yield_pending = true;
    return;
  }
  K.yield_pending = false;
  Task* next = most_urgent_ready();
  // Relies on some task, normally the idle task, being ready.
  KASSERT(next != nullptr);
  if (next == K.current) return;
  const uint64_t clock = task_clock_ns();
  // The outgoing task is charged task-clock time since it came in; switched in at 2,000,000 and
  // leaving at 2,350,000 adds 350,000 ns.
  K.current->run_time_ns += clock - K.switched_in_at;
  K.switched_in_at = clock;
  K.slice_start_tick = tick64();
  if (rtos_port::tracing()) rtos_port::trace(std::string("switch ") + K.current->name + " -> " + next->name);
  K.current = next;
  rtos_port::context_switch(next->context);
}

const char* object_name(const void* object) {
  auto it = names().find(object);
  return it == names().end() ? nullptr : it->second;
}

void register_object_name(const void* object, const char* name) { names()[object] = name; }
void forget_object_name(const void* object) { names().erase(object); }

void start_timer_service();

}  // namespace kernel

using namespace kernel;

extern "C" {

// Weak, so the application may define its own; this one halts with the file and line in the
// message.
__attribute__((weak)) void vApplicationKernelAssert(const char* file, int line) {
  char text[256];
  std::snprintf(text, sizeof text, "FreeRTOS Assert (%s:%d)", file, line);
  rtos_port::halt(text);
}

void vTaskStartScheduler(void) {
  auto& K = k();
  KASSERT(!K.started && !rtos_port::in_isr());
  StaticTask_t* tcb = nullptr;
  StackType_t* stack = nullptr;
  uint32_t words = 0;
  vApplicationGetIdleTaskMemory(&tcb, &stack, &words);
  // started is still false here, so creating the idle task does not try to preempt.
  K.idle = task_of(xTaskCreateStatic(idle_task_body, "(-_-)", words, nullptr, tskIDLE_PRIORITY, stack, tcb));
  start_timer_service();
  // Ticks and switches reach the kernel only through these hooks; started is set after, so early
  // ticks are ignored.
  rtos_port::install({switch_context, tick_handler, next_tick_event, blocked_report});
  K.started = true;
  // The idle task was just made ready, so this finds a task.
  K.current = most_urgent_ready();
  K.switched_in_at = task_clock_ns();
  if (rtos_port::tracing()) rtos_port::trace(std::string("start ") + K.current->name);
  // The reset context's stack is given up, as the device reuses main's stack for interrupts.
  rtos_port::context_exit(K.current->context);
}

// Nests: each call needs a matching xTaskResumeAll.
void vTaskSuspendAll(void) { ++k().scheduler_suspended; }

BaseType_t xTaskResumeAll(void) {
  auto& K = k();
  KASSERT(K.scheduler_suspended > 0);
  // Only the outermost resume, after start, looks for a deferred switch; it returns pdTRUE only
  // when it requested one.
  if (--K.scheduler_suspended != 0 || !K.started) return pdFALSE;
  Task* next = most_urgent_ready();
  // Switches when one was deferred during suspension or a task woken meanwhile outranks the
  // running one.
  if (K.yield_pending || (next != nullptr && next->priority > K.current->priority)) {
    K.yield_pending = false;
    rtos_port::pend_switch();
    return pdTRUE;
  }
  return pdFALSE;
}

BaseType_t xTaskGetSchedulerState(void) {
  if (!k().started) return taskSCHEDULER_NOT_STARTED;
  return k().scheduler_suspended != 0 ? taskSCHEDULER_SUSPENDED : taskSCHEDULER_RUNNING;
}

TickType_t xTaskGetTickCount(void) { return static_cast<TickType_t>(tick64()); }
TickType_t xTaskGetTickCountFromISR(void) { return static_cast<TickType_t>(tick64()); }

void vTaskSetTimeOutState(TimeOut_t* timeout) {
  KASSERT(timeout != nullptr);
  const uint64_t now = tick64();
  // The 64-bit tick is split across the two fields, and xTaskCheckForTimeOut joins them again.
  timeout->xOverflowCount = static_cast<BaseType_t>(now >> 32);
  timeout->xTimeOnEntering = static_cast<TickType_t>(now);
}

// On expiry zeroes ticks_to_wait and returns pdTRUE; otherwise subtracts the elapsed ticks and
// restarts the reference, so repeated calls use up one budget: 10 ticks with 4 elapsed leaves 6,
// and a call 6 ticks later returns pdTRUE.
BaseType_t xTaskCheckForTimeOut(TimeOut_t* timeout, TickType_t* ticks_to_wait) {
  KASSERT(timeout != nullptr && ticks_to_wait != nullptr);
  if (*ticks_to_wait == portMAX_DELAY) return pdFALSE;
  const uint64_t entered = (static_cast<uint64_t>(static_cast<uint32_t>(timeout->xOverflowCount)) << 32) |
                           timeout->xTimeOnEntering;
  const uint64_t elapsed = tick64() - entered;
  if (elapsed >= *ticks_to_wait) {
    *ticks_to_wait = 0;
    return pdTRUE;
  }
  *ticks_to_wait -= static_cast<TickType_t>(elapsed);
  vTaskSetTimeOutState(timeout);
  return pdFALSE;
}

// Moves the caller behind its equals and requests a switch; with no equal or higher task ready it
// keeps running.
void vPortYield(void) {
  auto& K = k();
  KASSERT(!rtos_port::in_isr());
  if (!K.started) return;
  Task* t = K.current;
  auto& peers = K.ready[t->priority];
  auto it = std::find(peers.begin(), peers.end(), t);
  if (it != peers.end()) {
    peers.erase(it);
    peers.push_back(t);
  }
  rtos_port::pend_switch();
}

void vPortEnterCritical(void) {
  // BASEPRI masks interrupts no more urgent than configMAX_SYSCALL_INTERRUPT_PRIORITY; the count
  // lets critical sections nest.
  __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
  ++k().critical_nesting;
}

void vPortExitCritical(void) {
  KASSERT(k().critical_nesting > 0);
  // Only the outermost exit clears BASEPRI, and a value of 0 masks nothing.
  if (--k().critical_nesting == 0) __set_BASEPRI(0);
}

// The old mask is returned for vPortSetBASEPRI to restore, so these pairs nest without a counter.
uint32_t ulPortRaiseBASEPRI(void) {
  const uint32_t old = __get_BASEPRI();
  __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
  return old;
}

void vPortSetBASEPRI(uint32_t value) { __set_BASEPRI(value); }

void vPortYieldFromISR(BaseType_t switch_required) {
  if (switch_required != pdFALSE) rtos_port::pend_switch();
}

BaseType_t xPortIsInsideInterrupt(void) { return rtos_port::in_isr() ? pdTRUE : pdFALSE; }

void xPortSysTickHandler(void) { tick_handler(); }

}  // extern "C"
