// Snapshots of every task of the system, with CPU load, for the `top` command.
//
// A list keeps one item per task across snapshots, so that each refresh can compute the CPU
// share since the previous one. Threads only; a list belongs to one thread.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "quor/core/quor_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

// Room for the texts an item keeps: task names have at most 15 characters, longer app ids are
// cut. Copies, because whoever prints a list may block while a listed task ends and its texts
// are freed.
#define QUOR_THREAD_LIST_NAME_SIZE 16
#define QUOR_THREAD_LIST_APP_ID_SIZE 24

typedef struct {
  QuorThread* thread;                       // the task handle (not necessarily a QuorThread)
  char app_id[QUOR_THREAD_LIST_APP_ID_SIZE];  // as quor_thread_get_appid
  char name[QUOR_THREAD_LIST_NAME_SIZE];      // the kernel's task name
  QuorThreadPriority priority;
  uint32_t stack_address;   // lowest stack address
  size_t heap;              // tracked allocation balance, 0 when the thread is not tracked
  uint32_t stack_size;      // bytes
  uint32_t stack_min_free;  // bytes never used
  const char* state;        // "Running", "Ready", "Blocked", "Suspended", "Deleted", "Invalid", "?"
  float cpu;                // percent of the run time between the last two snapshots
  uint32_t counter_previous;
  uint32_t counter_current;  // the task's run-time counter at the last snapshot
  uint32_t tick;             // tick of the snapshot that last saw the task
} QuorThreadListItem;

typedef struct QuorThreadList QuorThreadList;

QuorThreadList* quor_thread_list_alloc(void);
// Frees the list and all its items.
void quor_thread_list_free(QuorThreadList* list);

size_t quor_thread_list_size(const QuorThreadList* list);
// Items are kept in the order the tasks were first seen. `position` must be below the size.
QuorThreadListItem* quor_thread_list_get_at(QuorThreadList* list, size_t position);
// The item of `thread`; a new, zeroed one (apart from `thread`) is appended if there is none.
QuorThreadListItem* quor_thread_list_get_or_insert(QuorThreadList* list, QuorThread* thread);

// Takes a snapshot of every task into `list` and updates the CPU shares. False (list unchanged)
// if the snapshot could not be taken. Suspends the scheduler meanwhile. Crashes in an ISR.
bool quor_thread_enumerate(QuorThreadList* list);

// Ends a snapshot taken at `tick` with total run time `runtime`: drops the items whose `tick`
// differs (their task is gone) and computes `cpu` for the others. A share that cannot be right
// (above 200 %, or without two distinct readings of the task's counter) reads 0.
void quor_thread_list_process(QuorThreadList* list, uint32_t runtime, uint32_t tick);

// Fraction (not percent) of the run time between the last two snapshots spent in interrupts.
float quor_thread_list_get_isr_time(const QuorThreadList* list);

#ifdef __cplusplus
}
#endif
