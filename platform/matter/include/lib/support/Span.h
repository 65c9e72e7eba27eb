#pragma once
// A view of contiguous elements, as the stack passes buffers: `ByteSpan` for input,
// `MutableByteSpan` for output whose size the callee reduces to what it wrote.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace chip {

template <class T>
class Span {
 public:
  using pointer = T*;

  constexpr Span() = default;
  constexpr Span(T* data, size_t size) : mData(size == 0 ? nullptr : data), mSize(size) {}
  template <size_t N>
  constexpr explicit Span(T (&array)[N]) : Span(array, N) {}
  // A mutable span reads as a constant one.
  template <class U, typename = std::enable_if_t<std::is_same_v<std::remove_const_t<T>, U> &&
                                                 std::is_const_v<T>>>
  constexpr Span(const Span<U>& other) : Span(other.data(), other.size()) {}

  constexpr T* data() const { return mData; }
  constexpr size_t size() const { return mSize; }
  constexpr bool empty() const { return mSize == 0; }
  constexpr T* begin() const { return mData; }
  constexpr T* end() const { return mData + mSize; }
  constexpr T& operator[](size_t i) const { return mData[i]; }

  // The first `count` elements after `offset`; an empty span when the range is out of bounds.
  constexpr Span SubSpan(size_t offset, size_t count) const {
    if (offset > mSize || count > mSize - offset) return Span();
    return Span(mData + offset, count);
  }
  constexpr Span SubSpan(size_t offset) const {
    return offset > mSize ? Span() : Span(mData + offset, mSize - offset);
  }

  // Shrinks the span to its first `size` elements (never grows it).
  void reduce_size(size_t size) {
    if (size < mSize) mSize = size;
  }

  bool data_equal(const Span<const T>& other) const {
    return mSize == other.size() && (mSize == 0 || std::memcmp(mData, other.data(), mSize * sizeof(T)) == 0);
  }

 private:
  T* mData = nullptr;
  size_t mSize = 0;
};

template <class T, size_t N>
class FixedSpan : public Span<T> {
 public:
  constexpr explicit FixedSpan(T* data) : Span<T>(data, N) {}
  constexpr explicit FixedSpan(T (&array)[N]) : Span<T>(array, N) {}
};

using ByteSpan = Span<const uint8_t>;
using MutableByteSpan = Span<uint8_t>;
using CharSpan = Span<const char>;
using MutableCharSpan = Span<char>;

}  // namespace chip
