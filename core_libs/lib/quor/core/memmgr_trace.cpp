// Per-thread heap accounting: for each traced thread, the blocks it allocated and their
// requested sizes.
//
// The dictionaries live on the heap they account for. While they allocate or free their own
// tables the nesting counter is raised, so those blocks are not accounted and malloc does not
// re-enter the dictionaries it is changing.
#include "memmgr_internal.h"
#include "memmgr_map.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_memmgr.h"
#include "rtos/freertos.h"

namespace memmgr {
namespace {

using BlockSizes = PointerMap<size_t>;

// Thread id -> that thread's blocks. Zero-initialised, i.e. empty.
PointerMap<BlockSizes*> traced_threads;
uint32_t nesting;

class Nested {
 public:
  Nested() { ++nesting; }
  ~Nested() { --nesting; }
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;
};

BlockSizes* blocks_of_current_thread() {
  if (nesting != 0 || traced_threads.count == 0) return nullptr;
  const void* thread = xTaskGetCurrentTaskHandle();
  if (thread == nullptr) return nullptr;
  BlockSizes** blocks = traced_threads.find(thread);
  return blocks == nullptr ? nullptr : *blocks;
}

void check_not_in_interrupt() {
  if (xPortIsInsideInterrupt()) quor_crash("memmgt in ISR");
}

}  // namespace

void trace_on_alloc(void* pointer, size_t requested) {
  BlockSizes* blocks = blocks_of_current_thread();
  if (blocks == nullptr) return;
  Nested nested;
  blocks->put(pointer, requested);
}

void trace_on_free(void* pointer) {
  BlockSizes* blocks = blocks_of_current_thread();
  if (blocks == nullptr) return;
  Nested nested;
  blocks->remove(pointer);
}

}  // namespace memmgr

using memmgr::BlockSizes;
using memmgr::Nested;
using memmgr::traced_threads;

extern "C" void memmgr_heap_enable_thread_trace(const void* thread_id) {
  memmgr::check_not_in_interrupt();
  quor_check(thread_id != nullptr);
  vTaskSuspendAll();
  {
    Nested nested;
    quor_check(traced_threads.find(thread_id) == nullptr);
    traced_threads.put(thread_id, static_cast<BlockSizes*>(calloc(1, sizeof(BlockSizes))));
  }
  xTaskResumeAll();
}

extern "C" void memmgr_heap_disable_thread_trace(const void* thread_id) {
  memmgr::check_not_in_interrupt();
  vTaskSuspendAll();
  {
    Nested nested;
    BlockSizes** blocks = traced_threads.find(thread_id);
    quor_check(blocks != nullptr);
    BlockSizes* removed = *blocks;
    traced_threads.remove(thread_id);
    removed->clear();
    free(removed);
  }
  xTaskResumeAll();
}

extern "C" size_t memmgr_heap_get_thread_memory(const void* thread_id) {
  size_t total = static_cast<size_t>(-1);
  vTaskSuspendAll();
  BlockSizes** blocks = traced_threads.find(thread_id);
  if (blocks != nullptr) {
    total = 0;
    // A block freed by another thread stays in this record; it counts again only if its header
    // shows it allocated.
    (*blocks)->for_each([&](const void* pointer, size_t requested) {
      if (memmgr::heap_is_allocated(pointer)) total += requested;
    });
  }
  xTaskResumeAll();
  return total;
}
