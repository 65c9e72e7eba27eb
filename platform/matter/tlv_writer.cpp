/*
 * Encodes TLV elements into a caller-supplied buffer. Each Put variant chooses an element type and
 * a field width, then hands off to WriteElement. WriteElement checks the tag against the enclosing
 * container, builds the control byte, tag bytes and fixed-width value in a local head, and copies
 * head and payload only once both fit. StartContainer and EndContainer track the open container in
 * mContainerType and hand the outer type back to the caller, who must restore it. StartContainer
 * also holds back one byte of mMaxLen for the end marker, and EndContainer releases it.
 */
#include <lib/core/TLVWriter.h>
#include <lib/support/CodeUtils.h>

#include <cstring>

namespace chip {
namespace TLV {

namespace {

// Writes the low `bytes` bytes of value, least significant first; 0x1234 with 2 bytes gives 34 12,
// and 0 bytes writes nothing.
void WriteLittleEndian(uint8_t* p, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Picks the smallest of 1, 2, 4 or 8 bytes that holds v in two's complement. For example, -129 is
// below INT8_MIN and 200 is above INT8_MAX, so both need 2 bytes.
size_t SignedWidth(int64_t v) {
  if (v >= INT8_MIN && v <= INT8_MAX) return 1;
  if (v >= INT16_MIN && v <= INT16_MAX) return 2;
  if (v >= INT32_MIN && v <= INT32_MAX) return 4;
  return 8;
}

// For example, 255 needs 1 byte, 256 needs 2 and 70000 needs 4.
size_t UnsignedWidth(uint64_t v) {
  if (v <= UINT8_MAX) return 1;
  if (v <= UINT16_MAX) return 2;
  if (v <= UINT32_MAX) return 4;
  return 8;
}

// Element type offset for a field of 1, 2, 4 or 8 bytes.
uint8_t WidthCode(size_t bytes) { return bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3; }

}  // namespace

// A null buffer gets capacity 0, so every later write fails with BUFFER_TOO_SMALL. A new writer
// starts at top level with nothing written.
void TLVWriter::Init(uint8_t* buf, size_t maxLen) {
  mBuf = buf;
  mMaxLen = buf == nullptr ? 0 : maxLen;
  mLen = 0;
  mContainerType = kTLVType_NotSpecified;
}

CHIP_ERROR TLVWriter::WriteElement(Tag tag, TLVElementType type, uint64_t value, size_t valueBytes,
                                   const uint8_t* data, size_t dataLen) {
  // Members of a structure must be tagged and members of an array must be anonymous. Lists and the
  // top level accept either.
  const bool anonymous = tag.GetKind() == Tag::Kind::kAnonymous;
  if (mContainerType == kTLVType_Structure) VerifyOrReturnError(!anonymous, CHIP_ERROR_INVALID_TLV_TAG);
  if (mContainerType == kTLVType_Array) VerifyOrReturnError(anonymous, CHIP_ERROR_INVALID_TLV_TAG);

  // Sized for the control byte, up to 8 tag bytes (4 profile bytes plus a 4-byte number) and up to
  // 8 value bytes.
  uint8_t head[1 + 8 + 8];
  size_t n = 1;
  TLVTagControl control = TLVTagControl::Anonymous;
  switch (tag.GetKind()) {
    case Tag::Kind::kAnonymous:
      break;
    case Tag::Kind::kContext:
      control = TLVTagControl::ContextSpecific;
      // A context tag takes a single byte after the control byte.
      head[n++] = static_cast<uint8_t>(tag.TagNumber());
      break;
    case Tag::Kind::kProfile: {
      const uint32_t number = tag.TagNumber();
      // Tag numbers up to 65535 use the 2-byte forms; larger ones use the 4-byte forms.
      const bool shortNumber = number <= UINT16_MAX;
      if (tag.ProfileId() == kCommonProfileId) {
        control = shortNumber ? TLVTagControl::CommonProfile_2Bytes : TLVTagControl::CommonProfile_4Bytes;
      } else if (tag.ProfileId() == ImplicitProfileId && ImplicitProfileId != kProfileIdNotSpecified) {
        // Profile 0xFFFFFFFF may come fully qualified off the wire; it only means "no implicit
        // profile" here, and written implicitly no reader could take it back.
        control = shortNumber ? TLVTagControl::ImplicitProfile_2Bytes : TLVTagControl::ImplicitProfile_4Bytes;
      } else {
        control = shortNumber ? TLVTagControl::FullyQualified_6Bytes : TLVTagControl::FullyQualified_8Bytes;
        // The profile id goes out as its upper 16 bits, then its lower 16 bits, each
        // little-endian; 0x12345678 becomes 34 12 78 56.
        WriteLittleEndian(head + n, tag.ProfileId() >> 16, 2);
        WriteLittleEndian(head + n + 2, tag.ProfileId() & 0xFFFF, 2);
        n += 4;
      }
      WriteLittleEndian(head + n, number, shortNumber ? 2 : 4);
      n += shortNumber ? 2 : 4;
      break;
    }
  }
  // Tag control and element type occupy separate bit ranges of the one control byte, so OR-ing
  // them combines both.
  head[0] = static_cast<uint8_t>(static_cast<uint8_t>(control) | static_cast<uint8_t>(type));
  WriteLittleEndian(head + n, value, valueBytes);
  n += valueBytes;

  // The room check uses only subtractions, so a huge dataLen cannot wrap around. The first test
  // guarantees n fits before the second subtracts it. On failure nothing is copied, and mLen stays
  // unchanged.
  VerifyOrReturnError(mBuf != nullptr && n <= mMaxLen - mLen && dataLen <= mMaxLen - mLen - n,
                      CHIP_ERROR_BUFFER_TOO_SMALL);
  std::memcpy(mBuf + mLen, head, n);
  mLen += n;
  if (dataLen > 0) {
    std::memcpy(mBuf + mLen, data, dataLen);
    mLen += dataLen;
  }
  return CHIP_NO_ERROR;
}

// width must be 1, 2, 4 or 8, and the type is Int8 plus its width code. Casting to uint64_t keeps
// the two's-complement bits, so writing the low bytes encodes the sign correctly; -2 in one byte
// is 0xFE.
CHIP_ERROR TLVWriter::PutSigned(Tag tag, int64_t v, size_t width) {
  const auto type = static_cast<TLVElementType>(static_cast<uint8_t>(TLVElementType::Int8) + WidthCode(width));
  return WriteElement(tag, type, static_cast<uint64_t>(v), width, nullptr, 0);
}

CHIP_ERROR TLVWriter::PutUnsigned(Tag tag, uint64_t v, size_t width) {
  const auto type = static_cast<TLVElementType>(static_cast<uint8_t>(TLVElementType::UInt8) + WidthCode(width));
  return WriteElement(tag, type, v, width, nullptr, 0);
}

// 8-bit values always take one byte, whatever preserveSize says.
CHIP_ERROR TLVWriter::Put(Tag tag, int8_t v, bool) { return PutSigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, int16_t v, bool preserveSize) {
  // With preserveSize the C type's width is kept; without it, an int16_t of 5 goes out in one
  // byte.
  return PutSigned(tag, v, preserveSize ? 2 : SignedWidth(v));
}
CHIP_ERROR TLVWriter::Put(Tag tag, int32_t v, bool preserveSize) {
  return PutSigned(tag, v, preserveSize ? 4 : SignedWidth(v));
}
CHIP_ERROR TLVWriter::Put(Tag tag, int64_t v, bool preserveSize) {
  return PutSigned(tag, v, preserveSize ? 8 : SignedWidth(v));
}
CHIP_ERROR TLVWriter::Put(Tag tag, uint8_t v, bool) { return PutUnsigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint16_t v, bool preserveSize) {
  return PutUnsigned(tag, v, preserveSize ? 2 : UnsignedWidth(v));
}
CHIP_ERROR TLVWriter::Put(Tag tag, uint32_t v, bool preserveSize) {
  return PutUnsigned(tag, v, preserveSize ? 4 : UnsignedWidth(v));
}
CHIP_ERROR TLVWriter::Put(Tag tag, uint64_t v, bool preserveSize) {
  return PutUnsigned(tag, v, preserveSize ? 8 : UnsignedWidth(v));
}

// The float's bit pattern is written as a 4-byte little-endian value.
CHIP_ERROR TLVWriter::Put(Tag tag, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return WriteElement(tag, TLVElementType::FloatingPointNumber32, bits, 4, nullptr, 0);
}

CHIP_ERROR TLVWriter::Put(Tag tag, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return WriteElement(tag, TLVElementType::FloatingPointNumber64, bits, 8, nullptr, 0);
}

CHIP_ERROR TLVWriter::PutBoolean(Tag tag, bool v) {
  // The boolean lives in the element type itself, so no value bytes follow.
  return WriteElement(tag, v ? TLVElementType::BooleanTrue : TLVElementType::BooleanFalse, 0, 0, nullptr, 0);
}

CHIP_ERROR TLVWriter::PutBytes(Tag tag, const uint8_t* data, size_t len) {
  VerifyOrReturnError(data != nullptr || len == 0, CHIP_ERROR_INVALID_ARGUMENT);
  // The length field's width follows the length: 255 bytes uses a 1-byte length field, 256 uses a
  // 2-byte one.
  const size_t width = UnsignedWidth(len);
  const auto type =
      static_cast<TLVElementType>(static_cast<uint8_t>(TLVElementType::ByteString_1ByteLength) + WidthCode(width));
  return WriteElement(tag, type, len, width, data, len);
}

CHIP_ERROR TLVWriter::PutString(Tag tag, const char* text, size_t len) {
  VerifyOrReturnError(text != nullptr || len == 0, CHIP_ERROR_INVALID_ARGUMENT);
  const size_t width = UnsignedWidth(len);
  const auto type =
      static_cast<TLVElementType>(static_cast<uint8_t>(TLVElementType::UTF8String_1ByteLength) + WidthCode(width));
  return WriteElement(tag, type, len, width, reinterpret_cast<const uint8_t*>(text), len);
}

CHIP_ERROR TLVWriter::PutString(Tag tag, const char* text) {
  VerifyOrReturnError(text != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
  // The length comes from strlen, so the terminating NUL is not written.
  return PutString(tag, text, std::strlen(text));
}

CHIP_ERROR TLVWriter::PutNull(Tag tag) { return WriteElement(tag, TLVElementType::Null, 0, 0, nullptr, 0); }

CHIP_ERROR TLVWriter::StartContainer(Tag tag, TLVType type, TLVType& outerContainerType) {
  // Container TLVType values double as element types; the cast below relies on that.
  VerifyOrReturnError(TLVTypeIsContainer(type), CHIP_ERROR_WRONG_TLV_TYPE);
  // Room for the end marker is kept back, so a container that starts can always be ended.
  VerifyOrReturnError(mMaxLen - mLen >= 1, CHIP_ERROR_BUFFER_TOO_SMALL);
  // The reservation is taken before the head is written, so the head itself cannot use the last
  // byte. If the write fails, the reservation is given back.
  --mMaxLen;
  const CHIP_ERROR err = WriteElement(tag, static_cast<TLVElementType>(type), 0, 0, nullptr, 0);
  if (err != CHIP_NO_ERROR) {
    ++mMaxLen;
    return err;
  }
  // The outer type changes hands only on success, and the caller passes it back to EndContainer.
  outerContainerType = mContainerType;
  mContainerType = type;
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVWriter::EndContainer(TLVType outerContainerType) {
  VerifyOrReturnError(TLVTypeIsContainer(mContainerType), CHIP_ERROR_INCORRECT_STATE);
  // The byte released here is the one StartContainer held back, so the end marker needs no bounds
  // check.
  ++mMaxLen;
  mBuf[mLen++] = static_cast<uint8_t>(TLVElementType::EndOfContainer);
  mContainerType = outerContainerType;
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVWriter::Finalize() {
  // Writes nothing; it only reports a container left open.
  VerifyOrReturnError(mContainerType == kTLVType_NotSpecified, CHIP_ERROR_TLV_CONTAINER_OPEN);
  return CHIP_NO_ERROR;
}

}  // namespace TLV
}  // namespace chip
