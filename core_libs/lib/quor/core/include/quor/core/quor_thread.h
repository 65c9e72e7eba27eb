// Threads: a record around a kernel task that owns its name, application id, stack and standard
// streams, reports its state changes, and can be joined, freed and started again.
//
// Lifecycle: Stopped -> (quor_thread_start) Starting -> (body begins) Running -> (callback
// returned) Stopping -> (the reaper deleted the task) Stopped. Starting is reported in the
// starter's thread, Running and Stopping in the thread itself, Stopped in the reaper.
// Service threads never leave Running.
//
// All functions taking a `QuorThread*` crash on null. Setters are not locked: they are allowed
// only while the thread is Stopped. Unless said otherwise, functions are for threads only.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "quor/core/quor_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorThread QuorThread;

// The kernel task handle of a thread. For a `QuorThread` it is the record's own address.
typedef void* QuorThreadId;

typedef enum {
  QuorThreadStateStopped = 0,
  QuorThreadStateStopping = 1,
  QuorThreadStateStarting = 2,
  QuorThreadStateRunning = 3,
} QuorThreadState;

// The kernel priority itself; any value from 0 to 31 may be used.
typedef uint8_t QuorThreadPriority;
#define QuorThreadPriorityIdle ((QuorThreadPriority)0)
#define QuorThreadPriorityInit ((QuorThreadPriority)4)
#define QuorThreadPriorityLowest ((QuorThreadPriority)14)
#define QuorThreadPriorityLow ((QuorThreadPriority)15)
#define QuorThreadPriorityNormal ((QuorThreadPriority)16)
#define QuorThreadPriorityHigh ((QuorThreadPriority)17)
#define QuorThreadPriorityHighest ((QuorThreadPriority)18)
#define QuorThreadPriorityIsr ((QuorThreadPriority)31)

// Options and results of flag waits (thread flags and event flags). Results with bit 31 set are
// errors.
typedef enum {
  QuorFlagWaitAny = 0x00000000u,
  QuorFlagWaitAll = 0x00000001u,
  QuorFlagNoClear = 0x00000002u,
  QuorFlagError = 0x80000000u,
  QuorFlagErrorUnknown = 0xFFFFFFFFu,
  QuorFlagErrorTimeout = 0xFFFFFFFEu,
  QuorFlagErrorResource = 0xFFFFFFFDu,
  QuorFlagErrorParameter = 0xFFFFFFFCu,
  QuorFlagErrorISR = 0xFFFFFFFAu,
} QuorFlag;

// Signals understood by signal callbacks.
typedef enum {
  QuorSignalExit = 0,
  QuorSignalAboutToExit = 1,
  QuorSignalCustom = 100,
} QuorSignal;

// The thread body; its result is kept in the record.
typedef int32_t (*QuorThreadCallback)(void* context);
// Called on every state change, in the thread noted above for each state.
typedef void (*QuorThreadStateCallback)(QuorThread* thread, QuorThreadState state, void* context);
// Asks the thread to do something (the event loop installs one); true when handled.
typedef bool (*QuorThreadSignalCallback)(uint32_t signal, void* arg, void* context);
// Receives the thread's standard output, in whole lines where possible.
typedef void (*QuorThreadStdoutWriteCallback)(const char* data, size_t size, void* context);
// Supplies the thread's standard input: up to `size` bytes, waiting at most `timeout` ticks;
// returns the number of bytes stored.
typedef size_t (*QuorThreadStdinReadCallback)(char* buffer, size_t size, QuorWait timeout,
                                             void* context);

// --- Records -----------------------------------------------------------------------------------

// A new Stopped thread with priority Normal, no stack, and the creator's application id ("driver"
// before the scheduler starts, "unknown" from a task that is not a QuorThread or has none).
// Free it with `quor_thread_free`.
QuorThread* quor_thread_alloc(void);

// `quor_thread_alloc` followed by the name, stack size, callback and context setters.
QuorThread* quor_thread_alloc_ex(const char* name, size_t stack_size, QuorThreadCallback callback,
                                 void* context);

// A thread that runs for the life of the system: record and stack come from the pool and are
// never returned; it cannot be joined, freed or resized, and its callback must never return.
QuorThread* quor_thread_alloc_service(const char* name, size_t stack_size,
                                      QuorThreadCallback callback, void* context);

// Releases the record and everything it owns. The thread must be Stopped and not a service.
void quor_thread_free(QuorThread* thread);

// Setters (thread Stopped). Name and application id are copied; null clears them.
void quor_thread_set_name(QuorThread* thread, const char* name);
void quor_thread_set_appid(QuorThread* thread, const char* appid);
// `stack_size` in bytes: non-zero, a multiple of 4, at most 262140. Replaces the stack.
// Not for service threads.
void quor_thread_set_stack_size(QuorThread* thread, size_t stack_size);
void quor_thread_set_callback(QuorThread* thread, QuorThreadCallback callback);
void quor_thread_set_context(QuorThread* thread, void* context);
// `priority` at most 31.
void quor_thread_set_priority(QuorThread* thread, QuorThreadPriority priority);
void quor_thread_set_state_callback(QuorThread* thread, QuorThreadStateCallback callback);
void quor_thread_set_state_context(QuorThread* thread, void* context);

// Allowed while the thread is Stopped, or from the thread itself. Only stored here.
void quor_thread_set_signal_callback(QuorThread* thread, QuorThreadSignalCallback callback,
                                     void* context);
QuorThreadSignalCallback quor_thread_get_signal_callback(const QuorThread* thread);

QuorThreadState quor_thread_get_state(const QuorThread* thread);
// Value returned by the callback on the last run.
int32_t quor_thread_get_return_code(const QuorThread* thread);

// Starts a Stopped thread that has a callback and a stack. A higher-priority thread runs at once.
void quor_thread_start(QuorThread* thread);

// Waits until the thread is Stopped (its task deleted), then returns true; the thread may be
// freed right after. Not for service threads, not for the calling thread itself.
bool quor_thread_join(QuorThread* thread);

// --- Identity ----------------------------------------------------------------------------------

QuorThreadId quor_thread_get_id(const QuorThread* thread);
// The current task. Threads and interrupts (in an ISR: the interrupted task).
QuorThreadId quor_thread_get_current_id(void);
// The current task's record, or null for tasks not created here (idle, timer service) and
// before the scheduler starts.
QuorThread* quor_thread_get_current(void);
// Application id of a task: "system" in an ISR, for a null id or for a task that is not a
// QuorThread; "unknown" for a thread without one. Threads and interrupts.
const char* quor_thread_get_appid(QuorThreadId thread_id);
// Bytes of the task's stack never used so far; 0 in an ISR or for a null id.
uint32_t quor_thread_get_stack_space(QuorThreadId thread_id);

// Gives the CPU to another ready thread of the same priority. Crashes in an ISR.
void quor_thread_yield(void);
// Suspends the task for good (there is no resume).
void quor_thread_suspend(QuorThreadId thread_id);

// --- Thread flags (32 bits per task; bit 31 is reserved for errors) -----------------------------

// ORs `flags` into the task's flags and returns the resulting value (which a woken waiter may
// already have consumed). `QuorFlagErrorParameter` for a null id or bit 31 in `flags`.
// Threads and interrupts.
uint32_t quor_thread_flags_set(QuorThreadId thread_id, uint32_t flags);

// Waits up to `timeout` ticks until any (`QuorFlagWaitAny`) or all (`QuorFlagWaitAll`) of
// `flags` are set for the calling thread; returns the flags seen. The awaited bits are cleared
// unless `QuorFlagNoClear` is given. Errors: `QuorFlagErrorTimeout` (not satisfied in time),
// `QuorFlagErrorResource` (timeout 0 and not satisfied), `QuorFlagErrorParameter` (bit 31 in
// `flags`), `QuorFlagErrorISR` (called in an ISR).
uint32_t quor_thread_flags_wait(uint32_t flags, uint32_t options, QuorWait timeout);

// --- Standard streams of the calling thread (crash if it is not a QuorThread) -------------------

// Output goes to `callback` if set, otherwise to the log output (without a log header). What is
// buffered is flushed to the old destination first.
void quor_thread_set_stdout_callback(QuorThreadStdoutWriteCallback callback, void* context);
void quor_thread_set_stdin_callback(QuorThreadStdinReadCallback callback, void* context);

// Buffers `data` and forwards whole lines; data ending in a newline is forwarded at once.
// Null data or size 0 only flushes (and returns 0). Returns `size`.
size_t quor_thread_stdout_write(const char* data, size_t size);
// Forwards what is buffered. Returns 0.
int32_t quor_thread_stdout_flush(void);

// Reads up to `size` bytes: first the bytes given back with `quor_thread_stdin_unread`, then
// from the stdin callback (waiting at most `timeout` ticks; nothing without a callback).
// Returns the number of bytes stored in `buffer`.
size_t quor_thread_stdin_read(char* buffer, size_t size, QuorWait timeout);
// Gives bytes back to the standard input; the next reads return them first, in order.
void quor_thread_stdin_unread(const char* data, size_t size);

// --- Start-up only -----------------------------------------------------------------------------

// Creates the reaper queue. Once, before the scheduler starts (called by quor_init).
void quor_thread_init(void);
// The reaper: deletes the tasks of finished threads and reports them Stopped. Never returns.
void quor_thread_scrub(void);

#ifdef __cplusplus
}
#endif
