// Software timers and pended function calls, served by the timer service task "TimersSrv".
// Every request travels through one command queue, so requests are handled in the order made.
#include <cstring>
#include <map>

#include "kernel.h"

namespace kernel {
namespace {

// Timer state owned by the service task. The first word of the caller's StaticTimer_t points here,
// and `entry` is valid only while `active` is true, so deactivate erases through it only then.
struct Timer {
  const char* name = nullptr;
  TickType_t period = 0;
  bool auto_reload = false;
  void* id = nullptr;
  TimerCallbackFunction_t callback = nullptr;
  TimerHandle_t handle = nullptr;
  bool active = false;
  std::multimap<uint64_t, Timer*>::iterator entry;
};

enum class CommandType : uint8_t { Start, Stop, ChangePeriod, Delete, PendFunction };

// One request, copied by value into the queue. Start and ChangePeriod both use `value`, and
// PendFunction leaves `timer` null and uses only the function and its parameters.
struct Command {
  CommandType type;
  Timer* timer;
  uint64_t value;  // tick the start was asked at, or the new period
  PendedFunction_t function;
  void* parameter1;
  uint32_t parameter2;
};

StaticQueue_t queue_buffer;
uint8_t queue_storage[configTIMER_QUEUE_LENGTH * sizeof(Command)];
QueueHandle_t command_queue = nullptr;
std::multimap<uint64_t, Timer*> active_timers;  // by expiry tick, then by start order

// Reads the Timer pointer from the handle's first word. Delete clears that word, so the second
// assert fires for a handle whose Delete has been processed.
Timer* timer_of(TimerHandle_t handle) {
  KASSERT(handle != nullptr);
  Timer* t = *reinterpret_cast<Timer**>(handle);
  KASSERT(t != nullptr);
  return t;
}

void deactivate(Timer* t) {
  if (t->active) active_timers.erase(t->entry);
  t->active = false;
}

// Any earlier entry is removed first, so a restarted timer sits in the map once. Multimap emplace
// puts equal keys after existing ones, so timers due on the same tick fire in start order.
void activate(Timer* t, uint64_t expiry) {
  deactivate(t);
  t->entry = active_timers.emplace(expiry, t);
  t->active = true;
}

// Runs a timer whose expiry passed; an auto-reload timer runs once per period it missed.
void expire(Timer* t, uint64_t expiry, uint64_t now) {
  deactivate(t);
  if (!t->auto_reload) {
    t->callback(t->handle);
    return;
  }
  // Catches up on missed periods. With expiry 10, period 10 and now 35, the loop calls back for 20
  // and 30, the timer is rearmed for 40, and the last call makes three in all.
  uint64_t next = expiry + t->period;
  while (next <= now) {
    t->callback(t->handle);
    next += t->period;
  }
  // Rearming before the final callback means xTimerIsTimerActive called from the callback reports
  // the timer active.
  activate(t, next);
  t->callback(t->handle);
}

void process(const Command& c) {
  const uint64_t now = tick64();
  switch (c.type) {
    case CommandType::PendFunction:
      c.function(c.parameter1, c.parameter2);
      return;
    case CommandType::Start: {
      // Expiry counts from the tick the request was made, not from when it is processed: requested
      // at 0 with period 5 and processed at 2, the timer is due at 5. One already past is fired at
      // once.
      const uint64_t expiry = c.value + c.timer->period;
      if (expiry <= now) {
        expire(c.timer, expiry, now);
      } else {
        activate(c.timer, expiry);
      }
      return;
    }
    case CommandType::ChangePeriod:
      // The timer restarts from the processing tick even if it was stopped: period 10 applied at
      // tick 2 makes it due at 12.
      c.timer->period = static_cast<TickType_t>(c.value);
      activate(c.timer, now + c.value);
      return;
    case CommandType::Stop:
      deactivate(c.timer);
      return;
    case CommandType::Delete:
      // The handle's word is cleared before freeing, so later timer_of calls on this handle fail
      // their assert instead of reaching freed memory.
      deactivate(c.timer);
      *reinterpret_cast<Timer**>(c.timer->handle) = nullptr;
      delete c.timer;
      return;
  }
}

// Due timers come before commands, one expiry per loop turn with a fresh clock reading. Only when
// none is due does the task wait for a command, bounded by the earliest expiry, or without limit
// when no timer is active.
void timer_task_body(void*) {
  for (;;) {
    const uint64_t now = tick64();
    if (!active_timers.empty() && active_timers.begin()->first <= now) {
      auto first = active_timers.begin();
      expire(first->second, first->first, now);
      continue;
    }
    // Every due timer was handled above, so the difference is positive: earliest expiry 12 and now
    // 9 give a wait of 3.
    const TickType_t wait = active_timers.empty()
                                ? portMAX_DELAY
                                : static_cast<TickType_t>(active_timers.begin()->first - now);
    Command c;
    // After the first command, the rest are drained without blocking, in queue order, before
    // timers are looked at again.
    if (xQueueReceive(command_queue, &c, wait) == pdPASS) {
      process(c);
      while (xQueueReceive(command_queue, &c, 0) == pdPASS) process(c);
    }
  }
}

BaseType_t post(const Command& c, TickType_t ticks_to_wait) {
  KASSERT(command_queue != nullptr);
  // Before the scheduler runs nobody could make room in the queue.
  if (xTaskGetSchedulerState() != taskSCHEDULER_RUNNING) ticks_to_wait = 0;
  return xQueueSendToBack(command_queue, &c, ticks_to_wait);
}

// Whichever comes first, timer creation or service start, creates the queue, so timers can be
// created before the scheduler runs.
void ensure_queue() {
  if (command_queue == nullptr) {
    command_queue = xQueueCreateStatic(configTIMER_QUEUE_LENGTH, sizeof(Command), queue_storage, &queue_buffer);
    vQueueAddToRegistry(command_queue, "TmrQ");
  }
}

}  // namespace

void start_timer_service() {
  ensure_queue();
  StaticTask_t* tcb = nullptr;
  StackType_t* stack = nullptr;
  uint32_t words = 0;
  vApplicationGetTimerTaskMemory(&tcb, &stack, &words);
  k().timer_task = task_of(xTaskCreateStatic(timer_task_body, "TimersSrv", words, nullptr,
                                             configTIMER_TASK_PRIORITY, stack, tcb));
}

}  // namespace kernel

using namespace kernel;

extern "C" {

TimerHandle_t xTimerCreateStatic(const char* name, TickType_t period, UBaseType_t auto_reload,
                                 void* timer_id, TimerCallbackFunction_t callback, StaticTimer_t* buffer) {
  KASSERT(buffer != nullptr && callback != nullptr && period > 0);
  ensure_queue();
  auto* t = new Timer();
  t->name = name;
  t->period = period;
  t->auto_reload = auto_reload != pdFALSE;
  t->id = timer_id;
  t->callback = callback;
  t->handle = reinterpret_cast<TimerHandle_t>(buffer);
  *reinterpret_cast<Timer**>(buffer) = t;
  return t->handle;
}

BaseType_t xTimerStart(TimerHandle_t timer, TickType_t ticks_to_wait) {
  // Stamping the current tick makes the period count from this call, not from when the service
  // task gets to it.
  return post({CommandType::Start, timer_of(timer), tick64(), nullptr, nullptr, 0}, ticks_to_wait);
}

// A running timer's map entry is replaced when the Start is processed, which restarts its period.
BaseType_t xTimerReset(TimerHandle_t timer, TickType_t ticks_to_wait) { return xTimerStart(timer, ticks_to_wait); }

BaseType_t xTimerStop(TimerHandle_t timer, TickType_t ticks_to_wait) {
  return post({CommandType::Stop, timer_of(timer), 0, nullptr, nullptr, 0}, ticks_to_wait);
}

BaseType_t xTimerChangePeriod(TimerHandle_t timer, TickType_t period, TickType_t ticks_to_wait) {
  KASSERT(period > 0);
  return post({CommandType::ChangePeriod, timer_of(timer), period, nullptr, nullptr, 0}, ticks_to_wait);
}

BaseType_t xTimerDelete(TimerHandle_t timer, TickType_t ticks_to_wait) {
  return post({CommandType::Delete, timer_of(timer), 0, nullptr, nullptr, 0}, ticks_to_wait);
}

// Reads the state directly, so only commands the service task has already processed are reflected.
BaseType_t xTimerIsTimerActive(TimerHandle_t timer) { return timer_of(timer)->active ? pdTRUE : pdFALSE; }

void* pvTimerGetTimerID(TimerHandle_t timer) { return timer_of(timer)->id; }

BaseType_t xTimerPendFunctionCall(PendedFunction_t function, void* parameter1, uint32_t parameter2,
                                  TickType_t ticks_to_wait) {
  return post({CommandType::PendFunction, nullptr, 0, function, parameter1, parameter2}, ticks_to_wait);
}

// Skips post's scheduler check. The queue call sets *higher_priority_task_woken when the service
// task should run on exit.
BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t function, void* parameter1, uint32_t parameter2,
                                         BaseType_t* higher_priority_task_woken) {
  KASSERT(command_queue != nullptr);
  Command c{CommandType::PendFunction, nullptr, 0, function, parameter1, parameter2};
  return xQueueSendToBackFromISR(command_queue, &c, higher_priority_task_woken);
}

TaskHandle_t xTimerGetTimerDaemonTaskHandle(void) {
  Task* t = k().timer_task;
  return t == nullptr ? nullptr : reinterpret_cast<TaskHandle_t>(t->handle);
}

}  // extern "C"
