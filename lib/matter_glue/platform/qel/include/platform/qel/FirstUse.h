#pragma once
// A process-wide object made on first use and kept for ever: never destroyed, so that nothing
// runs at exit, and never copied. Callers are the Matter thread (one at a time).
#include <new>

namespace chip {
namespace DeviceLayer {
namespace QEL {

template <typename T>
T& FirstUse() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* instance = nullptr;
  if (instance == nullptr) instance = new (storage) T();
  return *instance;
}

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip
