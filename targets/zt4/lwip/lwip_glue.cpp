// lwIP's system layer on the core runtime: protection, mutexes, semaphores, mailboxes, threads
// and time, plus the platform hooks the port headers (include/arch) declare.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lwip/opt.h"
#include "lwip/stats.h"
#include "lwip/sys.h"
#include "lwip/tcpip.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_thread.h"
#include "quor_hal/quor_hal_random.h"

namespace {

constexpr const char* kTag = "Lwip";

// The recursive mutex behind sys_arch_protect: lwIP nests its protected sections.
QuorMutex* protection = nullptr;

// A started thread's function and argument; freed with the thread when it ends.
struct ThreadStart {
  lwip_thread_fn function;
  void* argument;
};

int32_t thread_trampoline(void* context) {
  const ThreadStart* start = static_cast<const ThreadStart*>(context);
  start->function(start->argument);
  return 0;
}

// Reported by the reaper once the thread's task is gone: nothing of it runs any more.
void thread_state_changed(QuorThread* thread, QuorThreadState state, void* context) {
  quor_assert(thread);
  if (state == QuorThreadStateStopped) {
    quor_thread_free(thread);
    free(context);
  }
}

// Waits for `take` up to lwIP's `timeout` (0: without limit). lwIP wants the time waited, or
// SYS_ARCH_TIMEOUT; callers here only distinguish the two, so a success reports 1.
template <typename Take>
u32_t wait_lwip(u32_t timeout, Take take) {
  const QuorStatus status = take(timeout == 0 ? QuorWaitForever : quor_ms_to_ticks(timeout));
  if (status == QuorStatusErrorTimeout && timeout != 0) return SYS_ARCH_TIMEOUT;
  quor_check(status == QuorStatusOk);
  return 1;
}

}  // namespace

extern "C" {

uint8_t* lwip_port_ram_heap = nullptr;

void lwip_port_assert(const char* message, int line, const char* file) {
  QUOR_LOG_E(kTag, "Assertion \"%s\" failed at line %d in %s", message, line, file);
  quor_crash(message);
}

void lwip_port_diag(const char* format, ...) {
  char line[128];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  // lwIP ends its messages with a line break; the log adds its own.
  size_t length = strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
  QUOR_LOG_D(kTag, "%s", line);
}

uint32_t lwip_port_rand(void) {
  uint32_t value = 0;
  quor_hal_random_fill_buf(reinterpret_cast<uint8_t*>(&value), sizeof(value));
  return value;
}

void sys_init(void) {
  quor_check(protection == nullptr);
  protection = quor_mutex_alloc(QuorMutexTypeRecursive);
  // lwIP's heap, which also holds its pools: one block for the life of the system, so the stack
  // runs out inside it (and drops) instead of exhausting the firmware heap. Room for lwIP's two
  // boundary records and the alignment of the start.
  lwip_port_ram_heap = static_cast<uint8_t*>(malloc(MEM_SIZE + 64));
}

u32_t sys_now(void) { return quor_get_tick(); }

sys_prot_t sys_arch_protect(void) {
  quor_check(quor_mutex_acquire(protection, QuorWaitForever) == QuorStatusOk);
  return 1;
}

void sys_arch_unprotect(sys_prot_t /*level*/) {
  quor_check(quor_mutex_release(protection) == QuorStatusOk);
}

void sys_check_core_locking(void) {
  // Before tcpip_init has created the lock, lwIP is being set up by one thread alone.
  if (lock_tcpip_core == nullptr) return;
  if (quor_mutex_get_owner(lock_tcpip_core) != quor_thread_get_current_id()) {
    quor_crash("lwIP called without its core lock");
  }
}

// --- Mutexes ----------------------------------------------------------------------------------

err_t sys_mutex_new(sys_mutex_t* mutex) {
  quor_check(mutex && *mutex == nullptr);
  *mutex = quor_mutex_alloc(QuorMutexTypeNormal);
  SYS_STATS_INC_USED(mutex);
  return ERR_OK;
}

void sys_mutex_lock(sys_mutex_t* mutex) {
  quor_check(quor_mutex_acquire(*mutex, QuorWaitForever) == QuorStatusOk);
}

void sys_mutex_unlock(sys_mutex_t* mutex) { quor_check(quor_mutex_release(*mutex) == QuorStatusOk); }

void sys_mutex_free(sys_mutex_t* mutex) {
  quor_mutex_free(*mutex);
  SYS_STATS_DEC(mutex.used);
}

int sys_mutex_valid(sys_mutex_t* mutex) { return *mutex != nullptr; }

void sys_mutex_set_invalid(sys_mutex_t* mutex) { *mutex = nullptr; }

// --- Semaphores -------------------------------------------------------------------------------

err_t sys_sem_new(sys_sem_t* semaphore, u8_t count) {
  quor_check(semaphore && count <= 1);
  *semaphore = quor_semaphore_alloc(1, count);
  SYS_STATS_INC_USED(sem);
  return ERR_OK;
}

void sys_sem_signal(sys_sem_t* semaphore) {
  // A binary semaphore given twice stays given: lwIP signals only what it waits for.
  quor_semaphore_release(*semaphore);
}

u32_t sys_arch_sem_wait(sys_sem_t* semaphore, u32_t timeout) {
  return wait_lwip(timeout, [&](QuorWait wait) { return quor_semaphore_acquire(*semaphore, wait); });
}

void sys_sem_free(sys_sem_t* semaphore) {
  quor_semaphore_free(*semaphore);
  SYS_STATS_DEC(sem.used);
}

int sys_sem_valid(sys_sem_t* semaphore) { return *semaphore != nullptr; }

void sys_sem_set_invalid(sys_sem_t* semaphore) { *semaphore = nullptr; }

// --- Mailboxes --------------------------------------------------------------------------------

err_t sys_mbox_new(sys_mbox_t* mbox, int size) {
  quor_check(mbox && size > 0);
  *mbox = quor_message_queue_alloc(static_cast<uint32_t>(size), sizeof(void*));
  SYS_STATS_INC_USED(mbox);
  return ERR_OK;
}

void sys_mbox_post(sys_mbox_t* mbox, void* message) {
  quor_check(quor_message_queue_put(*mbox, &message, QuorWaitForever) == QuorStatusOk);
}

err_t sys_mbox_trypost(sys_mbox_t* mbox, void* message) {
  if (quor_message_queue_put(*mbox, &message, 0) != QuorStatusOk) {
    SYS_STATS_INC(mbox.err);
    return ERR_MEM;
  }
  return ERR_OK;
}

err_t sys_mbox_trypost_fromisr(sys_mbox_t* mbox, void* message) { return sys_mbox_trypost(mbox, message); }

u32_t sys_arch_mbox_fetch(sys_mbox_t* mbox, void** message, u32_t timeout) {
  void* received = nullptr;
  const u32_t result = wait_lwip(
      timeout, [&](QuorWait wait) { return quor_message_queue_get(*mbox, &received, wait); });
  if (message) *message = result == SYS_ARCH_TIMEOUT ? nullptr : received;
  return result;
}

u32_t sys_arch_mbox_tryfetch(sys_mbox_t* mbox, void** message) {
  void* received = nullptr;
  if (quor_message_queue_get(*mbox, &received, 0) != QuorStatusOk) return SYS_MBOX_EMPTY;
  if (message) *message = received;
  return 0;
}

void sys_mbox_free(sys_mbox_t* mbox) {
  quor_message_queue_free(*mbox);
  SYS_STATS_DEC(mbox.used);
}

int sys_mbox_valid(sys_mbox_t* mbox) { return *mbox != nullptr; }

void sys_mbox_set_invalid(sys_mbox_t* mbox) { *mbox = nullptr; }

// --- Threads ----------------------------------------------------------------------------------

sys_thread_t sys_thread_new(const char* name, lwip_thread_fn function, void* argument,
                            int stack_size, int /*priority: every thread runs at Normal*/) {
  quor_check(function && stack_size > 0);
  ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
  start->function = function;
  start->argument = argument;
  QuorThread* thread =
      quor_thread_alloc_ex(name, static_cast<size_t>(stack_size), thread_trampoline, start);
  quor_thread_set_state_callback(thread, thread_state_changed);
  quor_thread_set_state_context(thread, start);
  quor_thread_start(thread);
  return thread;
}

}  // extern "C"
