#pragma once
// The stack's memory calls. On this platform they are the firmware heap's, which never returns
// null (exhaustion stops the device); callers still check, as the stack does everywhere.
#include <lib/core/CHIPError.h>

#include <cstddef>
#include <new>
#include <utility>

namespace chip {
namespace Platform {

CHIP_ERROR MemoryInit(void* buf = nullptr, size_t bufSize = 0);
void* MemoryAlloc(size_t size);
void* MemoryCalloc(size_t count, size_t size);
void MemoryFree(void* p);

template <class T, class... Args>
T* New(Args&&... args) {
  void* p = MemoryCalloc(1, sizeof(T));
  return p == nullptr ? nullptr : new (p) T(std::forward<Args>(args)...);
}

template <class T>
void Delete(T* p) {
  if (p == nullptr) return;
  p->~T();
  MemoryFree(p);
}

}  // namespace Platform
}  // namespace chip
