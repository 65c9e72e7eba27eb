#pragma once
// Reads Matter TLV from a buffer the caller owns. Nothing in the input is trusted: every length,
// tag form and element type is checked against the buffer before use, so a truncated or hostile
// buffer gives an error (CHIP_ERROR_TLV_UNDERRUN, CHIP_ERROR_INVALID_TLV_ELEMENT,
// CHIP_ERROR_INVALID_TLV_TAG, CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG), never a read outside it.
// No recursion: nesting depth costs nothing but the caller's saved container types.
#include <lib/core/CHIPError.h>
#include <lib/core/TLVTags.h>
#include <lib/core/TLVTypes.h>
#include <lib/support/Span.h>

#include <cstddef>
#include <cstdint>

namespace chip {
namespace TLV {

class TLVReader {
 public:
  void Init(const uint8_t* data, size_t dataLen);
  void Init(ByteSpan data) { Init(data.data(), data.size()); }

  // Profile whose tags were written in the implicit form; kProfileIdNotSpecified (the default)
  // makes such tags an error.
  uint32_t ImplicitProfileId = kProfileIdNotSpecified;

  // Moves to the next element of the current container (skipping what is left of the current
  // one). CHIP_ERROR_END_OF_TLV at the end of the container, or of the buffer at the top level.
  CHIP_ERROR Next();
  // Next(), then CHIP_ERROR_UNEXPECTED_TLV_ELEMENT when the element does not have `tag`.
  CHIP_ERROR Next(Tag expectedTag);
  // Next(Tag), then CHIP_ERROR_WRONG_TLV_TYPE when the element is not of `type`.
  CHIP_ERROR Next(TLVType expectedType, Tag expectedTag);

  TLVType GetType() const;
  Tag GetTag() const { return mElemTag; }
  TLVElementType GetElementType() const { return static_cast<TLVElementType>(mControl & kTLVElementTypeMask); }
  // Length of a string's value in bytes; 0 for other elements.
  uint32_t GetLength() const;

  // Values. CHIP_ERROR_WRONG_TLV_TYPE for an element of another type;
  // CHIP_ERROR_INVALID_INTEGER_VALUE for an integer outside the destination's range.
  CHIP_ERROR Get(bool& v) const;
  CHIP_ERROR Get(int8_t& v) const;
  CHIP_ERROR Get(int16_t& v) const;
  CHIP_ERROR Get(int32_t& v) const;
  CHIP_ERROR Get(int64_t& v) const;
  CHIP_ERROR Get(uint8_t& v) const;
  CHIP_ERROR Get(uint16_t& v) const;
  CHIP_ERROR Get(uint32_t& v) const;
  CHIP_ERROR Get(uint64_t& v) const;
  CHIP_ERROR Get(float& v) const;
  CHIP_ERROR Get(double& v) const;
  // A view of a byte or UTF-8 string's bytes inside the buffer.
  CHIP_ERROR Get(ByteSpan& v) const;
  CHIP_ERROR Get(CharSpan& v) const;
  CHIP_ERROR GetDataPtr(const uint8_t*& data) const;
  // Copies a string's bytes; CHIP_ERROR_BUFFER_TOO_SMALL when they do not fit.
  CHIP_ERROR GetBytes(uint8_t* buf, size_t bufSize) const;
  // Copies a string and a terminating NUL; CHIP_ERROR_BUFFER_TOO_SMALL when both do not fit.
  CHIP_ERROR GetString(char* buf, size_t bufSize) const;

  // Steps into the current element, a container; `outerContainerType` keeps what to give back
  // to ExitContainer. CHIP_ERROR_INCORRECT_STATE when the element is not a container.
  CHIP_ERROR EnterContainer(TLVType& outerContainerType);
  // Skips what is left of the container entered last, its end marker included.
  CHIP_ERROR ExitContainer(TLVType outerContainerType);
  // Skips the current element (a whole container when it is one).
  CHIP_ERROR Skip();

  TLVType GetContainerType() const { return mContainerType; }
  size_t GetLengthRead() const { return mReadPoint; }
  size_t GetRemainingLength() const { return mLen - mReadPoint; }

 private:
  struct Header {
    uint8_t control;
    Tag tag;
    uint64_t lenOrVal;
    size_t end;  // offset after the header and, for strings, their value
    size_t valueStart;
  };

  CHIP_ERROR ReadHeader(size_t pos, Header& header) const;
  CHIP_ERROR ReadTag(uint8_t control, size_t& pos, Tag& tag) const;
  CHIP_ERROR SkipToEndOfContainer(size_t& pos) const;
  bool HasElement() const { return mControl != kNoElement; }
  bool IsIntegerElement(bool& isSigned) const;

  static constexpr uint8_t kNoElement = 0xFF;

  const uint8_t* mBuf = nullptr;
  size_t mLen = 0;
  size_t mReadPoint = 0;   // after the current element's header
  size_t mElemEnd = 0;     // after the current element (strings: after the value)
  size_t mValueStart = 0;  // where a string's value starts
  uint8_t mControl = kNoElement;
  Tag mElemTag;
  uint64_t mElemLenOrVal = 0;
  TLVType mContainerType = kTLVType_NotSpecified;
};

}  // namespace TLV
}  // namespace chip
