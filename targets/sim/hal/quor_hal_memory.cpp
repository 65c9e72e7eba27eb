// Memory regions of the simulated board: the heap lives in a static array of the device's heap
// size, so exhaustion happens at the same point as on the chip. There is no pool.
#include "quor_hal/quor_hal_memory.h"

#ifdef TALOVAR_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The device's heap section: from the end of static data to the interrupt stack.
constexpr size_t kHeapRegionSize = 0x3209C;
static_assert(kHeapRegionSize == 204956);

alignas(8) uint8_t heap_region[kHeapRegionSize];

}  // namespace

extern "C" bool quor_hal_memory_get_region(uint32_t index, void** start, size_t* size) {
  if (index != QUOR_HAL_MEMORY_REGION_HEAP) return false;
  *start = heap_region;
  *size = sizeof(heap_region);
  return true;
}

extern "C" void* quor_hal_memory_alloc(size_t) { return nullptr; }

extern "C" size_t quor_hal_memory_get_free(void) { return 0; }

extern "C" size_t quor_hal_memory_max_pool_block(void) { return 0; }

extern "C" QuorHalMemoryHeapTrackMode quor_hal_memory_get_heap_track_mode(void) {
  return QuorHalMemoryHeapTrackModeNone;
}

// Under AddressSanitizer the unused heap is poisoned, so an overrun out of a firmware block is
// reported like one out of a host allocation.
extern "C" void quor_hal_memory_mark_used(void* start, size_t size) {
#ifdef TALOVAR_SANITIZE
  ASAN_UNPOISON_MEMORY_REGION(start, size);
#else
  (void)start;
  (void)size;
#endif
}

extern "C" void quor_hal_memory_mark_unused(void* start, size_t size) {
#ifdef TALOVAR_SANITIZE
  ASAN_POISON_MEMORY_REGION(start, size);
#else
  (void)start;
  (void)size;
#endif
}
