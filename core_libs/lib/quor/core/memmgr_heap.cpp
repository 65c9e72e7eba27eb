// The block allocator: a first-fit free list ordered by address, with coalescing.
//
// Headers are 8 bytes on every build: the link to the next free block is kept as a 32-bit
// reference into the region rather than a pointer, so the layout, the counters and the point of
// exhaustion are the same on the 64-bit simulator as on the chip.
//
// Functions that touch headers are exempt from AddressSanitizer: headers are never user memory,
// so they stay poisoned in sanitizer builds while the allocator reads and writes them.
#include <string.h>

#include "memmgr_internal.h"
#include "quor/core/quor_check.h"
#include "quor_hal/quor_hal_memory.h"

#define MEMMGR_HEADER_ACCESS __attribute__((no_sanitize("address")))

namespace memmgr {
namespace {

constexpr uint32_t kAllocatedBit = 0x80000000u;
// A split must leave a free block larger than this, or the remainder stays with the block.
constexpr uint32_t kMinimumRemainder = 2 * kHeaderSize;
constexpr uint32_t kNullReference = 0;

struct BlockHeader {
  uint32_t next;  // reference of the next free block; kNullReference while allocated
  uint32_t size;  // bytes including the header; kAllocatedBit while allocated
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

struct Heap {
  uint8_t* base = nullptr;  // aligned start of the region, address of the first block
  size_t region_size = 0;
  BlockHeader start{};         // list head, size 0, outside the region
  BlockHeader* end = nullptr;  // list tail, size 0, in the last 8 bytes of the region
  size_t free_bytes = 0;
  size_t minimum_free_bytes = 0;
};

Heap heap;

// A reference is the block's offset from the base plus one header, so that no block, not even
// the first, has the null reference.
uint32_t reference_of(const BlockHeader* block) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(block) - heap.base + kHeaderSize);
}

BlockHeader* block_at(uint32_t reference) {
  return reinterpret_cast<BlockHeader*>(heap.base + reference - kHeaderSize);
}

BlockHeader* header_of(const void* payload) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(payload) - kHeaderSize);
}

uint8_t* payload_of(BlockHeader* block) { return reinterpret_cast<uint8_t*>(block) + kHeaderSize; }

MEMMGR_HEADER_ACCESS uint8_t* end_of(BlockHeader* block) {
  return reinterpret_cast<uint8_t*>(block) + block->size;
}

// Links `block` into the free list by address, merging it with the free blocks that touch it.
MEMMGR_HEADER_ACCESS void insert_free_block(BlockHeader* block) {
  // The end marker lies behind every block, so the walk always stops.
  BlockHeader* before = &heap.start;
  while (block_at(before->next) < block) before = block_at(before->next);
  BlockHeader* after = block_at(before->next);

  if (before != &heap.start && end_of(before) == reinterpret_cast<uint8_t*>(block)) {
    before->size += block->size;
    block = before;
  }
  if (after != heap.end && end_of(block) == reinterpret_cast<uint8_t*>(after)) {
    block->size += after->size;
    block->next = after->next;
  } else {
    block->next = reference_of(after);
  }
  if (block != before) before->next = reference_of(block);
}

}  // namespace

MEMMGR_HEADER_ACCESS void heap_init(void) {
  if (heap.base != nullptr) return;
  void* start = nullptr;
  size_t size = 0;
  quor_check(quor_hal_memory_get_region(QUOR_HAL_MEMORY_REGION_HEAP, &start, &size));
  quor_hal_memory_mark_unused(start, size);

  const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kAlignment - 1) & ~(kAlignment - 1);
  const uintptr_t last =
      (reinterpret_cast<uintptr_t>(start) + size - kHeaderSize) & ~(kAlignment - 1);
  quor_check(last > first && last - first < kAllocatedBit);
  heap.base = reinterpret_cast<uint8_t*>(first);
  heap.region_size = size;

  heap.end = reinterpret_cast<BlockHeader*>(last);
  heap.end->next = kNullReference;
  heap.end->size = 0;

  auto* block = reinterpret_cast<BlockHeader*>(first);
  block->size = static_cast<uint32_t>(last - first);
  block->next = reference_of(heap.end);
  heap.start.next = reference_of(block);
  heap.start.size = 0;

  heap.free_bytes = block->size;
  heap.minimum_free_bytes = block->size;
}

MEMMGR_HEADER_ACCESS void* heap_take(size_t size) {
  if (size == 0 || size >= kAllocatedBit) return nullptr;
  const size_t wanted = (size + kHeaderSize + kAlignment - 1) & ~(kAlignment - 1);
  if (wanted > heap.free_bytes) return nullptr;

  BlockHeader* before = &heap.start;
  BlockHeader* block = block_at(before->next);
  while (block->size < wanted && block->next != kNullReference) {
    before = block;
    block = block_at(block->next);
  }
  if (block == heap.end) return nullptr;

  before->next = block->next;
  if (block->size - wanted > kMinimumRemainder) {
    auto* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(block) + wanted);
    rest->size = static_cast<uint32_t>(block->size - wanted);
    block->size = static_cast<uint32_t>(wanted);
    insert_free_block(rest);
  }

  heap.free_bytes -= block->size;
  if (heap.free_bytes < heap.minimum_free_bytes) heap.minimum_free_bytes = heap.free_bytes;
  block->size |= kAllocatedBit;
  block->next = kNullReference;

  quor_hal_memory_mark_used(payload_of(block), heap_usable_size(payload_of(block)));
  return payload_of(block);
}

MEMMGR_HEADER_ACCESS size_t heap_check_allocated(const void* pointer) {
  const BlockHeader* block = header_of(pointer);
  // The messages are those of the kernel assertions this check stands for on the device.
  if ((block->size & kAllocatedBit) == 0 || block->next != kNullReference) {
    quor_crash("FreeRTOS Assert");
  }
  const size_t size = block->size & ~kAllocatedBit;
  const auto* address = reinterpret_cast<const uint8_t*>(block);
  quor_assert(address >= heap.base && address + size <= reinterpret_cast<uint8_t*>(heap.end));
  quor_assert(size >= kHeaderSize && size <= heap.region_size);
  return size;
}

MEMMGR_HEADER_ACCESS void heap_give(void* pointer) {
  BlockHeader* block = header_of(pointer);
  block->size &= ~kAllocatedBit;
  heap.free_bytes += block->size;
  memset(pointer, 0, block->size - kHeaderSize);
  quor_hal_memory_mark_unused(pointer, block->size - kHeaderSize);
  insert_free_block(block);
}

MEMMGR_HEADER_ACCESS size_t heap_usable_size(const void* pointer) {
  return (header_of(pointer)->size & ~kAllocatedBit) - kHeaderSize;
}

MEMMGR_HEADER_ACCESS bool heap_is_allocated(const void* pointer) {
  return (header_of(pointer)->size & kAllocatedBit) != 0;
}

size_t heap_total(void) { return heap.region_size; }

size_t heap_free(void) { return heap.free_bytes; }

size_t heap_minimum_free(void) { return heap.minimum_free_bytes; }

MEMMGR_HEADER_ACCESS size_t heap_max_free_block(void) {
  size_t largest = 0;
  if (heap.base == nullptr) return 0;
  for (BlockHeader* block = block_at(heap.start.next); block != heap.end;
       block = block_at(block->next)) {
    if (block->size > largest) largest = block->size;
  }
  return largest;
}

MEMMGR_HEADER_ACCESS size_t heap_free_blocks(FreeBlock* blocks, size_t capacity) {
  size_t count = 0;
  if (heap.base == nullptr) return 0;
  for (BlockHeader* block = block_at(heap.start.next); block != heap.end;
       block = block_at(block->next)) {
    if (count < capacity) blocks[count] = FreeBlock{block, block->size};
    ++count;
  }
  return count;
}

}  // namespace memmgr
