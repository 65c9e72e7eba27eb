// A small dictionary keyed by non-null pointers, for the heap's per-thread accounting.
//
// Open addressing with linear probing; removal shifts later entries back, so there are no
// tombstones. The all-zero object is an empty map, which is what a zero-filled allocation gives.
// The table lives on the firmware heap: callers make sure their own allocations are not
// accounted while the map grows.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace memmgr {

template <typename Value>
struct PointerMap {
  struct Slot {
    const void* key;  // null: empty slot
    Value value;
  };

  Slot* slots;
  size_t capacity;  // 0 or a power of two
  size_t count;

  Value* find(const void* key) {
    if (count == 0) return nullptr;
    for (size_t i = home(key);; i = next(i)) {
      if (slots[i].key == key) return &slots[i].value;
      if (slots[i].key == nullptr) return nullptr;
    }
  }

  // Adds `key` or overwrites its value.
  void put(const void* key, Value value) {
    if ((count + 1) * 4 > capacity * 3) grow();
    size_t i = home(key);
    while (slots[i].key != nullptr && slots[i].key != key) i = next(i);
    if (slots[i].key == nullptr) ++count;
    slots[i] = Slot{key, value};
  }

  // Returns whether `key` was there.
  bool remove(const void* key) {
    if (count == 0) return false;
    size_t hole = home(key);
    while (slots[hole].key != key) {
      if (slots[hole].key == nullptr) return false;
      hole = next(hole);
    }
    // Move back every entry of the run behind the hole whose home does not lie between the hole
    // and its slot, so that lookups never stop early at the hole.
    for (size_t i = next(hole); slots[i].key != nullptr; i = next(i)) {
      if (distance(home(slots[i].key), i) >= distance(hole, i)) {
        slots[hole] = slots[i];
        hole = i;
      }
    }
    slots[hole] = Slot{};
    --count;
    return true;
  }

  template <typename Visit>
  void for_each(Visit visit) const {
    for (size_t i = 0; i < capacity; ++i) {
      if (slots[i].key != nullptr) visit(slots[i].key, slots[i].value);
    }
  }

  // Frees the table; the map is empty afterwards.
  void clear() {
    free(slots);
    *this = PointerMap{};
  }

 private:
  size_t home(const void* key) const {
    // Fibonacci hashing: the top bits of the product depend on every bit of the address.
    const uint32_t bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 3);
    return (bits * 2654435761u) >> (32 - __builtin_ctzll(capacity));
  }

  size_t next(size_t slot) const { return (slot + 1) & (capacity - 1); }

  // Steps from slot `from` forward to slot `to`, around the end of the table.
  size_t distance(size_t from, size_t to) const { return (to - from) & (capacity - 1); }

  void grow() {
    PointerMap larger{};
    larger.capacity = capacity == 0 ? 8 : capacity * 2;
    larger.slots = static_cast<Slot*>(calloc(larger.capacity, sizeof(Slot)));
    for_each([&](const void* key, Value value) { larger.put(key, value); });
    free(slots);
    *this = larger;
  }
};

}  // namespace memmgr
