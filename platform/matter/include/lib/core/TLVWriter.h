#pragma once
// Writes Matter TLV into a buffer the caller owns. CHIP_ERROR_BUFFER_TOO_SMALL when an element
// does not fit (nothing of it is written); CHIP_ERROR_INVALID_TLV_TAG for a tag the container
// does not allow (anonymous in a structure, tagged in an array, a context tag at the top level
// is allowed); CHIP_ERROR_INCORRECT_STATE for container calls out of order.
#include <lib/core/CHIPError.h>
#include <lib/core/TLVTags.h>
#include <lib/core/TLVTypes.h>
#include <lib/support/Span.h>

#include <cstddef>
#include <cstdint>

namespace chip {
namespace TLV {

class TLVWriter {
 public:
  void Init(uint8_t* buf, size_t maxLen);
  void Init(MutableByteSpan buf) { Init(buf.data(), buf.size()); }

  // Profile whose tags are written in the short implicit form.
  uint32_t ImplicitProfileId = kProfileIdNotSpecified;

  // Integers take the fewest bytes that hold the value, unless `preserveSize` keeps the
  // argument's width.
  CHIP_ERROR Put(Tag tag, int8_t v, bool preserveSize = false);
  CHIP_ERROR Put(Tag tag, int16_t v, bool preserveSize = false);
  CHIP_ERROR Put(Tag tag, int32_t v, bool preserveSize = false);
  CHIP_ERROR Put(Tag tag, int64_t v, bool preserveSize = false);
  CHIP_ERROR Put(Tag tag, uint8_t v, bool preserveSize = false);
  CHIP_ERROR Put(Tag tag, uint16_t v, bool preserveSize = false);
  CHIP_ERROR Put(Tag tag, uint32_t v, bool preserveSize = false);
  CHIP_ERROR Put(Tag tag, uint64_t v, bool preserveSize = false);
  CHIP_ERROR Put(Tag tag, float v);
  CHIP_ERROR Put(Tag tag, double v);
  CHIP_ERROR Put(Tag tag, ByteSpan v) { return PutBytes(tag, v.data(), v.size()); }
  CHIP_ERROR PutBoolean(Tag tag, bool v);
  CHIP_ERROR PutBytes(Tag tag, const uint8_t* data, size_t len);
  CHIP_ERROR PutString(Tag tag, const char* text);  // NUL-terminated
  CHIP_ERROR PutString(Tag tag, const char* text, size_t len);
  CHIP_ERROR PutString(Tag tag, CharSpan text) { return PutString(tag, text.data(), text.size()); }
  CHIP_ERROR PutNull(Tag tag);

  CHIP_ERROR StartContainer(Tag tag, TLVType type, TLVType& outerContainerType);
  CHIP_ERROR EndContainer(TLVType outerContainerType);

  // CHIP_ERROR_TLV_CONTAINER_OPEN when a container has not been ended.
  CHIP_ERROR Finalize();
  size_t GetLengthWritten() const { return mLen; }
  size_t GetRemainingFreeLength() const { return mMaxLen - mLen; }
  TLVType GetContainerType() const { return mContainerType; }

 private:
  CHIP_ERROR WriteElement(Tag tag, TLVElementType type, uint64_t value, size_t valueBytes,
                          const uint8_t* data, size_t dataLen);
  CHIP_ERROR PutSigned(Tag tag, int64_t v, size_t width);
  CHIP_ERROR PutUnsigned(Tag tag, uint64_t v, size_t width);

  uint8_t* mBuf = nullptr;
  size_t mMaxLen = 0;
  size_t mLen = 0;
  TLVType mContainerType = kTLVType_NotSpecified;
};

}  // namespace TLV
}  // namespace chip
