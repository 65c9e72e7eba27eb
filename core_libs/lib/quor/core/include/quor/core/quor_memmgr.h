// The firmware heap: one first-fit, address-ordered free list over the target's heap region.
//
// The C allocation functions (malloc, calloc, realloc, free, strdup) and C++ new/delete of all
// firmware code are served here. Allocation never returns null: a request that cannot be met
// stops the device ("malloc(0)" for a zero-sized request, "out of memory" otherwise). Memory is
// zero-filled when handed out and again when returned. Every allocating or freeing call crashes
// with "memmgt in ISR" in interrupt context; they may be called from any thread and before the
// scheduler starts (the heap is guarded by suspending the scheduler, not by a mutex).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Heap statistics, in bytes. Total is the region size; free and minimum-ever free count whole
// blocks (headers included). All three read 0 until the first allocation sets the heap up.
size_t memmgr_get_total_heap(void);
size_t memmgr_get_free_heap(void);
size_t memmgr_get_minimum_free_heap(void);

// Size of the largest free block, header included.
size_t memmgr_heap_get_max_free_block(void);

// Prints one line "A <address> S <size>" per free block to the calling thread's standard
// output. Threads only (printing may block); the list is copied first, so the scheduler is never
// held while printing.
void memmgr_heap_printf_free_blocks(void);

// Memory that is never returned (service threads, the idle and timer threads): from the target's
// pool when it has one, from the heap otherwise. Never null.
void* memmgr_alloc_from_pool(size_t size);
size_t memmgr_pool_get_free(void);
size_t memmgr_pool_get_max_block(void);

// Per-thread accounting of heap blocks. `thread_id` is a QuorThreadId (the RTOS task handle).
// Enabling an already traced thread, or disabling one that is not traced, crashes. Threads only.
void memmgr_heap_enable_thread_trace(const void* thread_id);
void memmgr_heap_disable_thread_trace(const void* thread_id);
// Bytes requested by the thread for the blocks it allocated that are still allocated and were not
// freed by the thread itself; (size_t)-1 when the thread is not traced.
size_t memmgr_heap_get_thread_memory(const void* thread_id);

// The firmware's malloc and free under names the simulated hardware can call from host code
// (inside the firmware image the plain names are private to it). Same rules as malloc and free.
void* memmgr_malloc(size_t size);
void memmgr_free(void* pointer);

#ifdef __cplusplus
}
#endif
