#pragma once
// A fixed pool of N objects in static storage: no heap, and exhaustion is an answer (nullptr),
// not a halt. Not thread-safe: the stack's lock guards it.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace chip {

template <class T, size_t N>
class ObjectPool {
 public:
  ObjectPool() = default;
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  template <class... Args>
  T* CreateObject(Args&&... args) {
    for (size_t i = 0; i < N; ++i) {
      if (!mUsed[i]) {
        mUsed[i] = true;
        ++mAllocated;
        if (mAllocated > mHighWaterMark) mHighWaterMark = mAllocated;
        return new (&mStorage[i * sizeof(T)]) T(std::forward<Args>(args)...);
      }
    }
    return nullptr;
  }

  // Destroys an object this pool made; anything else is ignored.
  void ReleaseObject(T* object) {
    const size_t i = IndexOf(object);
    if (i >= N || !mUsed[i]) return;
    object->~T();
    mUsed[i] = false;
    --mAllocated;
  }

  size_t Allocated() const { return mAllocated; }
  size_t HighWaterMark() const { return mHighWaterMark; }
  static constexpr size_t Capacity() { return N; }

  // Calls fn(T*) for each live object until it returns false.
  template <class Fn>
  void ForEachActiveObject(Fn fn) {
    for (size_t i = 0; i < N; ++i) {
      if (mUsed[i] && !fn(std::launder(reinterpret_cast<T*>(&mStorage[i * sizeof(T)])))) return;
    }
  }

 private:
  size_t IndexOf(const T* object) const {
    const auto* p = reinterpret_cast<const unsigned char*>(object);
    if (p < mStorage || p >= mStorage + sizeof mStorage) return N;
    const size_t offset = static_cast<size_t>(p - mStorage);
    return offset % sizeof(T) == 0 ? offset / sizeof(T) : N;
  }

  alignas(T) unsigned char mStorage[N * sizeof(T)];
  bool mUsed[N] = {};
  size_t mAllocated = 0;
  size_t mHighWaterMark = 0;
};

}  // namespace chip
