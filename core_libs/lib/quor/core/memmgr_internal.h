// Internals of the heap shared by its files and its tests.
//
// The block functions below do not suspend the scheduler themselves: callers hold it suspended
// (quor_memmgr.cpp does), except where a function says otherwise.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace memmgr {

// Every block starts with an 8-byte header; blocks are multiples of 8 bytes, 8-byte aligned.
constexpr size_t kHeaderSize = 8;
constexpr size_t kAlignment = 8;

// Sets the heap up over the hardware layer's region 0 on the first call; later calls do nothing.
void heap_init(void);

// Takes a block with room for `size` bytes, first fit by address. Null when the request cannot be
// met (zero, bit 31 set, more than is free, or no block is large enough). The payload is not
// cleared yet.
void* heap_take(size_t size);

// Checks that `pointer` is the payload of an allocated block, and crashes otherwise. Needs no
// scheduler suspension. Returns the block size, header included.
size_t heap_check_allocated(const void* pointer);

// Returns an allocated block (already checked) to the free list, zero-filled, merged with free
// neighbours that touch it.
void heap_give(void* pointer);

// Bytes of payload of the allocated block at `pointer` (its size minus the header).
size_t heap_usable_size(const void* pointer);

// Whether the header in front of `pointer` marks the block allocated.
bool heap_is_allocated(const void* pointer);

size_t heap_total(void);
size_t heap_free(void);
size_t heap_minimum_free(void);
size_t heap_max_free_block(void);

// A free block as listed by `heap_free_blocks`: header address and size, header included.
struct FreeBlock {
  const void* address;
  size_t size;
};

// Copies at most `capacity` free blocks, in address order, to `blocks`; returns how many free
// blocks there are.
size_t heap_free_blocks(FreeBlock* blocks, size_t capacity);

// Per-thread accounting, called by malloc and free with the scheduler suspended.
void trace_on_alloc(void* pointer, size_t requested);
void trace_on_free(void* pointer);

}  // namespace memmgr
