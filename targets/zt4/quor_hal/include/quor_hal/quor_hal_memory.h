// Memory regions of the target: the heap region, the optional pool and the heap-tracking mode.
//
// All functions may be called from threads before and after the scheduler starts; none blocks.
// The heap allocator (quor_memmgr.h) is the only user of the regions.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Index of the region that holds the heap.
#define QUOR_HAL_MEMORY_REGION_HEAP 0u

// Start and size in bytes of region `index`. False (outputs untouched) for an index the target
// does not have. Both outputs must not be null.
bool quor_hal_memory_get_region(uint32_t index, void** start, size_t* size);

// Pool: memory that is handed out once and never returned (service stacks and records).
// `quor_hal_memory_alloc` returns null when the target has no pool or it cannot serve `size`.
void* quor_hal_memory_alloc(size_t size);
size_t quor_hal_memory_get_free(void);
size_t quor_hal_memory_max_pool_block(void);

// Which threads have their heap allocations accounted (see quor_thread).
typedef enum {
  QuorHalMemoryHeapTrackModeNone = 0,  // no thread
  QuorHalMemoryHeapTrackModeMain = 1,  // threads that enable it themselves
  QuorHalMemoryHeapTrackModeTree = 2,  // a thread inherits tracking from its creator
  QuorHalMemoryHeapTrackModeAll = 3,   // every thread
} QuorHalMemoryHeapTrackMode;

QuorHalMemoryHeapTrackMode quor_hal_memory_get_heap_track_mode(void);

// Tell a memory checker of the target which heap bytes the firmware may touch: the allocator
// marks payloads used when it hands them out and unused when they come back, so reads and
// writes outside live blocks are caught. On the chip there is no checker and both do nothing.
void quor_hal_memory_mark_used(void* start, size_t size);
void quor_hal_memory_mark_unused(void* start, size_t size);

#ifdef __cplusplus
}
#endif
