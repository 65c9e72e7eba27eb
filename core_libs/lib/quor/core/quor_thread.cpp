/*
 * Wraps kernel tasks in QuorThread records whose address doubles as the task handle, because the
 * static task control block is the record's first member. A record is allocated and configured
 * while Stopped. quor_thread_start then creates the task on the record's own stack buffer, and
 * thread_body stores the record in the task's local-storage slot, moves it to Running, runs the
 * callback and hands the record to the reaper queue. quor_thread_scrub, which needs the queue made
 * by quor_thread_init, deletes each queued task and only then sets Stopped, the state
 * quor_thread_join polls for. Every state change goes through set_state, which also fires the
 * optional state callback.
 */
#include "quor/core/quor_thread.h"

#include <quor_hal/quor_hal_memory.h>
#include <rtos/freertos.h>
#include <stdlib.h>
#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_message_queue.h"
#include "quor_kernel_internal.h"
#include "quor_thread_internal.h"

namespace {

constexpr const char* kTag = "QuorThread";
// Holds up to 8 finished-thread pointers; a finishing thread blocks in its put until the reaper
// drains one when the queue is full.
constexpr size_t kReaperQueueLength = 8;
// The kernel counts a stack's depth in 4-byte words, at most 65535 of them.
constexpr size_t kMaxStackSize = 65535u * sizeof(StackType_t);
// Lets the thread's last frees (its own buffers, freed by whoever it handed them to) settle
// before its balance is read.
constexpr uint32_t kHeapBalanceSettleMs = 33;

// Created once by quor_thread_init, whose check rejects a second call; entries are QuorThread*
// values copied into the queue.
QuorMessageQueue* reaper_queue = nullptr;

// Before the scheduler runs there is no current task, so callers use this to avoid reading
// task-local storage then.
bool scheduler_started() {
  return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED;
}

// The state is stored before the callback runs, so the callback reads the new value through
// quor_thread_get_state.
void set_state(QuorThread* thread, QuorThreadState state) {
  thread->state = state;
  // May free the thread (start-up hook threads do, when Stopped): nothing may follow.
  if (thread->state_callback) thread->state_callback(thread, state, thread->state_context);
}

// Null stays null, so a name or appid can be cleared; callers free the previous string before
// storing the copy.
char* copy_or_null(const char* text) {
  return text ? strdup(text) : nullptr;
}

// Sizes are in bytes: with 4-byte words, 4096 passes, 1026 fails the multiple-of-word check and
// 262144 exceeds 65535 * 4 = 262140.
void check_stack_size(size_t stack_size) {
  quor_check(stack_size != 0);
  quor_check(stack_size % sizeof(StackType_t) == 0);
  quor_check(stack_size <= kMaxStackSize);
}

// Defaults shared by every kind of record, which comes zeroed.
void init_record(QuorThread* thread) {
  thread->output.buffer = quor_string_alloc();
  thread->input.unread_buffer = quor_string_alloc();
  thread->priority = QuorThreadPriorityNormal;

  QuorThread* creator = quor_thread_get_current();
  const char* appid = "driver";
  // Before the scheduler starts, every record gets "driver"; afterwards it inherits the creator's
  // appid, or "unknown" when created outside a QuorThread or by one without an appid.
  if (scheduler_started()) appid = creator && creator->appid ? creator->appid : "unknown";
  thread->appid = strdup(appid);

  // In Tree mode a record is traced only when its creator is, so tracing spreads to descendants of
  // a traced thread.
  switch (quor_hal_memory_get_heap_track_mode()) {
    case QuorHalMemoryHeapTrackModeAll:
      thread->heap_trace_enabled = true;
      break;
    case QuorHalMemoryHeapTrackModeTree:
      thread->heap_trace_enabled = creator && creator->heap_trace_enabled;
      break;
    default:
      thread->heap_trace_enabled = false;
      break;
  }
}

void check_stopped(const QuorThread* thread) {
  quor_check(thread);
  quor_check(thread->state == QuorThreadStateStopped);
}

// Runs on the finishing thread itself after its callback: it waits, reads the balance for its own
// id, logs an error when nonzero, and then stops tracing.
void report_heap_balance(QuorThread* thread) {
  const QuorThreadId id = quor_thread_get_current_id();
  quor_delay_ms(kHeapBalanceSettleMs);
  thread->heap_size = memmgr_heap_get_thread_memory(id);
  const char* name = thread->name ? thread->name : "Thread";
  if (thread->heap_size != 0) {
    QUOR_LOG_E(kTag, "%s allocation balance: %zu", name, thread->heap_size);
  } else {
    QUOR_LOG_I(kTag, "%s allocation balance: %zu", name, thread->heap_size);
  }
  memmgr_heap_disable_thread_trace(id);
}

// Kernel entry of every task started by quor_thread_start; the parameter is the record.
void thread_body(void* parameter) {
  QuorThread* thread = static_cast<QuorThread*>(parameter);
  quor_check(thread);
  // The slot must still be empty, so the body runs once per task.
  quor_check(pvTaskGetThreadLocalStoragePointer(nullptr, kQuorThreadTlsSlot) == nullptr);
  vTaskSetThreadLocalStoragePointer(nullptr, kQuorThreadTlsSlot, thread);

  quor_check(thread->state == QuorThreadStateStarting);
  set_state(thread, QuorThreadStateRunning);

  if (thread->heap_trace_enabled) memmgr_heap_enable_thread_trace(quor_thread_get_current_id());

  // Kept in the record so the joiner can read it with quor_thread_get_return_code after join.
  thread->ret = thread->callback(thread->context);

  if (thread->is_service) quor_crash("Service threads MUST NOT return");
  if (thread->heap_trace_enabled) report_heap_balance(thread);

  quor_check(thread->state == QuorThreadStateRunning);
  quor_thread_stdout_flush();
  set_state(thread, QuorThreadStateStopping);

  // A task cannot delete itself safely while its record may be freed by a joiner: the reaper
  // deletes it, and only then reports Stopped.
  quor_check(quor_message_queue_put(reaper_queue, &thread, QuorWaitForever) == QuorStatusOk);
  // Waits here for the reaper's vTaskDelete; execution only reaches the crash if something resumes
  // the task.
  vTaskSuspend(nullptr);
  quor_crash("You are doing it wrong");
}

}  // namespace

// Unlike the service path there is no memset: fields that init_record does not set are taken as
// zero from the heap.
QuorThread* quor_thread_alloc(void) {
  QuorThread* thread = static_cast<QuorThread*>(malloc(sizeof(QuorThread)));
  init_record(thread);
  return thread;
}

// Goes through the public setters, so their checks apply and the stack buffer comes from the heap.
QuorThread* quor_thread_alloc_ex(const char* name, size_t stack_size, QuorThreadCallback callback,
                                 void* context) {
  QuorThread* thread = quor_thread_alloc();
  quor_thread_set_name(thread, name);
  quor_thread_set_stack_size(thread, stack_size);
  quor_thread_set_callback(thread, callback);
  quor_thread_set_context(thread, context);
  return thread;
}

// Record and stack come from the pool and are never released: free, join and the stack-size setter
// reject service records, and the body crashes if the callback returns.
QuorThread* quor_thread_alloc_service(const char* name, size_t stack_size,
                                      QuorThreadCallback callback, void* context) {
  check_stack_size(stack_size);
  QuorThread* thread = static_cast<QuorThread*>(memmgr_alloc_from_pool(sizeof(QuorThread)));
  // Pool memory, unlike the heap, is not guaranteed to be zeroed.
  memset(static_cast<void*>(thread), 0, sizeof(QuorThread));
  init_record(thread);
  thread->stack_buffer = static_cast<StackType_t*>(memmgr_alloc_from_pool(stack_size));
  thread->stack_size = stack_size;
  thread->is_service = true;
  quor_thread_set_name(thread, name);
  quor_thread_set_callback(thread, callback);
  quor_thread_set_context(thread, context);
  return thread;
}

// Only a Stopped record may be freed, that is, before start or after join; name, appid and stack
// may be null.
void quor_thread_free(QuorThread* thread) {
  check_stopped(thread);
  quor_check(!thread->is_service);
  free(thread->name);
  free(thread->appid);
  free(thread->stack_buffer);
  quor_string_free(thread->output.buffer);
  quor_string_free(thread->input.unread_buffer);
  free(thread);
}

// Every configuration setter requires Stopped, so a joined record can be reconfigured and started
// again, but not while its task exists.
void quor_thread_set_name(QuorThread* thread, const char* name) {
  check_stopped(thread);
  free(thread->name);
  thread->name = copy_or_null(name);
}

void quor_thread_set_appid(QuorThread* thread, const char* appid) {
  check_stopped(thread);
  free(thread->appid);
  thread->appid = copy_or_null(appid);
}

// Freeing the old stack is allowed only because Stopped means the task that used it was already
// deleted.
void quor_thread_set_stack_size(QuorThread* thread, size_t stack_size) {
  check_stopped(thread);
  quor_check(!thread->is_service);
  check_stack_size(stack_size);
  free(thread->stack_buffer);
  thread->stack_buffer = static_cast<StackType_t*>(malloc(stack_size));
  thread->stack_size = stack_size;
}

void quor_thread_set_callback(QuorThread* thread, QuorThreadCallback callback) {
  check_stopped(thread);
  thread->callback = callback;
}

void quor_thread_set_context(QuorThread* thread, void* context) {
  check_stopped(thread);
  thread->context = context;
}

void quor_thread_set_priority(QuorThread* thread, QuorThreadPriority priority) {
  check_stopped(thread);
  quor_check(priority < configMAX_PRIORITIES);
  thread->priority = priority;
}

void quor_thread_set_state_callback(QuorThread* thread, QuorThreadStateCallback callback) {
  check_stopped(thread);
  thread->state_callback = callback;
}

void quor_thread_set_state_context(QuorThread* thread, void* context) {
  check_stopped(thread);
  thread->state_context = context;
}

// Unlike the other setters, a running thread may change its own signal handler; other callers may
// only change it while the record is Stopped.
void quor_thread_set_signal_callback(QuorThread* thread, QuorThreadSignalCallback callback,
                                     void* context) {
  quor_check(thread);
  quor_check(thread->state == QuorThreadStateStopped || thread == quor_thread_get_current());
  thread->signal_callback = callback;
  thread->signal_context = context;
}

QuorThreadSignalCallback quor_thread_get_signal_callback(const QuorThread* thread) {
  quor_check(thread);
  return thread->signal_callback;
}

QuorThreadState quor_thread_get_state(const QuorThread* thread) {
  quor_check(thread);
  return thread->state;
}

int32_t quor_thread_get_return_code(const QuorThread* thread) {
  quor_check(thread);
  return thread->ret;
}

// Starting is set before the task is created because a higher-priority task runs at once and
// thread_body checks for Starting.
void quor_thread_start(QuorThread* thread) {
  check_stopped(thread);
  quor_check(thread->callback);
  quor_check(thread->stack_size != 0);

  set_state(thread, QuorThreadStateStarting);
  const TaskHandle_t task = xTaskCreateStatic(
      thread_body, thread->name, static_cast<uint32_t>(thread->stack_size / sizeof(StackType_t)),
      thread, thread->priority, thread->stack_buffer, &thread->container);
  // Holds because container is the record's first member, so the handle equals the record's
  // address.
  quor_check(static_cast<void*>(task) == static_cast<void*>(thread));
}

// Polls every 2 ticks and always returns true; a thread cannot join itself, and service threads
// never stop.
bool quor_thread_join(QuorThread* thread) {
  quor_check(thread);
  quor_check(!thread->is_service);
  quor_check(quor_thread_get_current_id() != quor_thread_get_id(thread));
  // Stopped is set only after the reaper deleted the task, so the caller may free it at once.
  while (thread->state != QuorThreadStateStopped) quor_delay_tick(2);
  return true;
}

// The id is the record's own address, the same value the kernel uses as the task handle.
QuorThreadId quor_thread_get_id(const QuorThread* thread) {
  quor_check(thread);
  return const_cast<QuorThread*>(thread);
}

QuorThreadId quor_thread_get_current_id(void) {
  return xTaskGetCurrentTaskHandle();
}

QuorThread* quor_thread_get_current(void) {
  if (!scheduler_started()) return nullptr;
  return static_cast<QuorThread*>(pvTaskGetThreadLocalStoragePointer(nullptr, kQuorThreadTlsSlot));
}

QuorThread* quor_thread_require_current() {
  QuorThread* thread = quor_thread_get_current();
  quor_check(thread);
  return thread;
}

// Gives "system" in interrupts, for a null id and for tasks not created here (empty slot), and
// "unknown" for a record without an appid.
const char* quor_thread_get_appid(QuorThreadId thread_id) {
  if (quor_kernel_in_isr() || !thread_id) return "system";
  const QuorThread* thread = static_cast<const QuorThread*>(pvTaskGetThreadLocalStoragePointer(
      static_cast<TaskHandle_t>(thread_id), kQuorThreadTlsSlot));
  if (!thread) return "system";
  return thread->appid ? thread->appid : "unknown";
}

uint32_t quor_thread_get_stack_space(QuorThreadId thread_id) {
  if (quor_kernel_in_isr() || !thread_id) return 0;
  // The high-water mark is in words: 100 unused words give 400 bytes with 4-byte words.
  return uxTaskGetStackHighWaterMark(static_cast<TaskHandle_t>(thread_id)) * sizeof(StackType_t);
}

void quor_thread_yield(void) {
  quor_check(!quor_kernel_in_isr());
  taskYIELD();
}

void quor_thread_suspend(QuorThreadId thread_id) {
  vTaskSuspend(static_cast<TaskHandle_t>(thread_id));
}

void quor_thread_init(void) {
  quor_check(!reaper_queue);
  reaper_queue = quor_message_queue_alloc(kReaperQueueLength, sizeof(QuorThread*));
}

// Never returns: the calling task becomes the reaper and blocks on the queue for each finished
// thread.
void quor_thread_scrub(void) {
  quor_check(reaper_queue);
  for (;;) {
    QuorThread* thread = nullptr;
    quor_check(quor_message_queue_get(reaper_queue, &thread, QuorWaitForever) == QuorStatusOk);
    const TaskHandle_t task = static_cast<TaskHandle_t>(quor_thread_get_id(thread));
    // The slot is checked and cleared while the task still exists (it is suspended, nothing
    // runs it): a deleted task's handle is no longer valid for the kernel.
    quor_check(pvTaskGetThreadLocalStoragePointer(task, kQuorThreadTlsSlot) == thread);
    vTaskSetThreadLocalStoragePointer(task, kQuorThreadTlsSlot, nullptr);
    vTaskDelete(task);
    // Joiners poll for this state: it must come after the deletion.
    set_state(thread, QuorThreadStateStopped);
  }
}
