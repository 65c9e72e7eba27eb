// The allocation entry points of the firmware and the heap statistics.
//
// The heap is guarded by suspending the scheduler rather than by a mutex, so it works before the
// scheduler starts and in every thread; interrupts must not allocate at all.
#include <stdio.h>
#include <string.h>

#include "memmgr_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_memmgr.h"
#include "quor_hal/quor_hal_memory.h"
#include "rtos/freertos.h"

namespace {

void check_not_in_interrupt() {
  if (xPortIsInsideInterrupt()) quor_crash("memmgt in ISR");
}

}  // namespace

extern "C" void* malloc(size_t size) noexcept {
  check_not_in_interrupt();
  vTaskSuspendAll();
  memmgr::heap_init();
  void* pointer = memmgr::heap_take(size);
  if (pointer != nullptr) memmgr::trace_on_alloc(pointer, size);
  xTaskResumeAll();

  if (pointer == nullptr) quor_crash(size == 0 ? "malloc(0)" : "out of memory");
  // The whole payload, not only the bytes asked for: realloc copies the payload, and its tail
  // must read as zero too.
  memset(pointer, 0, memmgr::heap_usable_size(pointer));
  return pointer;
}

extern "C" void free(void* pointer) noexcept {
  check_not_in_interrupt();
  if (pointer == nullptr) return;
  memmgr::heap_check_allocated(pointer);
  vTaskSuspendAll();
  memmgr::trace_on_free(pointer);
  memmgr::heap_give(pointer);
  xTaskResumeAll();
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
  size_t bytes = 0;
  // An overflowing product cannot be met by any heap; let malloc refuse it.
  if (__builtin_mul_overflow(count, size, &bytes)) bytes = static_cast<size_t>(-1);
  return malloc(bytes);
}

extern "C" void* realloc(void* pointer, size_t size) noexcept {
  if (size == 0) {
    free(pointer);
    return nullptr;
  }
  void* resized = malloc(size);
  if (pointer != nullptr) {
    const size_t old_size = memmgr::heap_usable_size(pointer);
    memcpy(resized, pointer, size < old_size ? size : old_size);
    free(pointer);
  }
  return resized;
}

extern "C" char* strdup(const char* text) noexcept {
  // The C library declares the argument non-null, which would let the compiler drop the check;
  // the empty asm on a copy hides that promise.
  const char* checked = text;
  asm("" : "+r"(checked));
  quor_check(checked != nullptr);
  const size_t size = strlen(checked) + 1;
  auto* copy = static_cast<char*>(malloc(size));
  memcpy(copy, checked, size);
  return copy;
}

// The reentrant entry points of the device's C library lead here too.
extern "C" void* _malloc_r(void*, size_t size) { return malloc(size); }
extern "C" void* _calloc_r(void*, size_t count, size_t size) { return calloc(count, size); }
extern "C" void* _realloc_r(void*, void* pointer, size_t size) { return realloc(pointer, size); }
extern "C" void _free_r(void*, void* pointer) { free(pointer); }

extern "C" void* memmgr_malloc(size_t size) { return malloc(size); }

extern "C" void memmgr_free(void* pointer) { free(pointer); }

extern "C" size_t memmgr_get_total_heap(void) { return memmgr::heap_total(); }

extern "C" size_t memmgr_get_free_heap(void) { return memmgr::heap_free(); }

extern "C" size_t memmgr_get_minimum_free_heap(void) { return memmgr::heap_minimum_free(); }

extern "C" size_t memmgr_heap_get_max_free_block(void) {
  vTaskSuspendAll();
  const size_t largest = memmgr::heap_max_free_block();
  xTaskResumeAll();
  return largest;
}

extern "C" void memmgr_heap_printf_free_blocks(void) {
  vTaskSuspendAll();
  // Allocating the snapshot can only take a free block away, never add one, so one spare entry
  // is room enough.
  const size_t capacity = memmgr::heap_free_blocks(nullptr, 0) + 1;
  auto* blocks = static_cast<memmgr::FreeBlock*>(malloc(capacity * sizeof(memmgr::FreeBlock)));
  size_t count = memmgr::heap_free_blocks(blocks, capacity);
  if (count > capacity) count = capacity;
  xTaskResumeAll();

  for (size_t i = 0; i < count; ++i) {
    printf("A %p S %lu\r\n", blocks[i].address, static_cast<unsigned long>(blocks[i].size));
  }
  free(blocks);
}

extern "C" void* memmgr_alloc_from_pool(size_t size) {
  void* pointer = quor_hal_memory_alloc(size);
  return pointer != nullptr ? pointer : malloc(size);
}

extern "C" size_t memmgr_pool_get_free(void) { return quor_hal_memory_get_free(); }

extern "C" size_t memmgr_pool_get_max_block(void) { return quor_hal_memory_max_pool_block(); }
