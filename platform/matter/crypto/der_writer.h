// A bounded writer of DER: tag and length headers and bytes, appended in order. A write that
// does not fit marks the writer failed and writes nothing more.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace chip {
namespace Crypto {
namespace internal {

class DerWriter {
 public:
  DerWriter(uint8_t* buffer, size_t capacity) : mBuffer(buffer), mCapacity(capacity) {}

  // A header for `length` content bytes (short form, or the long forms of 1 and 2 bytes).
  void Header(uint8_t tag, size_t length) {
    Byte(tag);
    if (length < 0x80) {
      Byte(static_cast<uint8_t>(length));
    } else if (length <= 0xFF) {
      Byte(0x81);
      Byte(static_cast<uint8_t>(length));
    } else if (length <= 0xFFFF) {
      Byte(0x82);
      Byte(static_cast<uint8_t>(length >> 8));
      Byte(static_cast<uint8_t>(length));
    } else {
      mOk = false;
    }
  }
  void Bytes(const uint8_t* bytes, size_t length) {
    if (!mOk || length > mCapacity - mLength) {
      mOk = false;
      return;
    }
    if (length > 0) memcpy(mBuffer + mLength, bytes, length);
    mLength += length;
  }
  void Byte(uint8_t byte) { Bytes(&byte, 1); }

  // The bytes a header for `length` content bytes takes.
  static size_t HeaderLength(size_t length) { return length < 0x80 ? 2 : length <= 0xFF ? 3 : 4; }

  bool Ok() const { return mOk; }
  size_t Length() const { return mLength; }

 private:
  uint8_t* mBuffer;
  size_t mCapacity;
  size_t mLength = 0;
  bool mOk = true;
};

}  // namespace internal
}  // namespace Crypto
}  // namespace chip
