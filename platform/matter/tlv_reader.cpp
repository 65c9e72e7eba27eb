/*
 * Reads Matter TLV from a caller-owned buffer without copying it. Next decodes the next element's
 * header (control byte, tag, then a fixed-width value or string length) into the m* fields, and
 * the Get overloads interpret those fields for the current element. EnterContainer and
 * ExitContainer track nesting through mContainerType, which the caller saves and restores through
 * the outer type they exchange. Every offset is compared with mLen before a byte is read, so
 * malformed or truncated input ends in an error instead of reading past the buffer.
 */
#include <lib/core/TLVReader.h>
#include <lib/support/CodeUtils.h>

#include <cstring>
#include <limits>

namespace chip {
namespace TLV {

namespace {

// Assembles up to 8 bytes, least significant first; zero bytes gives 0.
uint64_t ReadLittleEndian(const uint8_t* p, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

// Bytes of the value (integers, floats) or of the length field (strings) after the tag.
size_t FieldBytes(TLVElementType type) {
  // Booleans, null, containers and the end marker carry no field and fall to 0.
  switch (type) {
    case TLVElementType::Int8:
    case TLVElementType::UInt8:
    case TLVElementType::UTF8String_1ByteLength:
    case TLVElementType::ByteString_1ByteLength:
      return 1;
    case TLVElementType::Int16:
    case TLVElementType::UInt16:
    case TLVElementType::UTF8String_2ByteLength:
    case TLVElementType::ByteString_2ByteLength:
      return 2;
    case TLVElementType::Int32:
    case TLVElementType::UInt32:
    case TLVElementType::FloatingPointNumber32:
    case TLVElementType::UTF8String_4ByteLength:
    case TLVElementType::ByteString_4ByteLength:
      return 4;
    case TLVElementType::Int64:
    case TLVElementType::UInt64:
    case TLVElementType::FloatingPointNumber64:
    case TLVElementType::UTF8String_8ByteLength:
    case TLVElementType::ByteString_8ByteLength:
      return 8;
    default:
      return 0;
  }
}

bool IsString(TLVElementType type) {
  // Relies on the UTF-8 and byte string types being numbered contiguously from the 1-byte UTF-8
  // form to the 8-byte byte string form.
  return type >= TLVElementType::UTF8String_1ByteLength && type <= TLVElementType::ByteString_8ByteLength;
}

bool IsContainer(TLVElementType type) {
  return type == TLVElementType::Structure || type == TLVElementType::Array || type == TLVElementType::List;
}

}  // namespace

void TLVReader::Init(const uint8_t* data, size_t dataLen) {
  // An empty or null buffer leaves mLen at 0, so the first Next at the top level answers
  // END_OF_TLV without touching memory.
  mBuf = dataLen == 0 ? nullptr : data;
  mLen = mBuf == nullptr ? 0 : dataLen;
  mReadPoint = 0;
  mElemEnd = 0;
  mValueStart = 0;
  mControl = kNoElement;
  mElemTag = AnonymousTag();
  mElemLenOrVal = 0;
  mContainerType = kTLVType_NotSpecified;
}

CHIP_ERROR TLVReader::ReadTag(uint8_t control, size_t& pos, Tag& tag) const {
  // The upper bits of the control byte pick the tag form; each form's byte count is found first so
  // the bounds can be checked before any tag byte is read.
  const auto tagControl = static_cast<TLVTagControl>(control & kTLVTagControlMask);
  size_t bytes = 0;
  switch (tagControl) {
    case TLVTagControl::Anonymous: bytes = 0; break;
    case TLVTagControl::ContextSpecific: bytes = 1; break;
    case TLVTagControl::CommonProfile_2Bytes:
    case TLVTagControl::ImplicitProfile_2Bytes: bytes = 2; break;
    case TLVTagControl::CommonProfile_4Bytes:
    case TLVTagControl::ImplicitProfile_4Bytes: bytes = 4; break;
    case TLVTagControl::FullyQualified_6Bytes: bytes = 6; break;
    case TLVTagControl::FullyQualified_8Bytes: bytes = 8; break;
  }
  // Compared as remaining space rather than pos + bytes, so a large pos cannot wrap; callers keep
  // pos at or below mLen.
  VerifyOrReturnError(mLen - pos >= bytes, CHIP_ERROR_TLV_UNDERRUN);
  const uint8_t* p = mBuf + pos;
  pos += bytes;
  switch (tagControl) {
    case TLVTagControl::Anonymous:
      tag = AnonymousTag();
      break;
    case TLVTagControl::ContextSpecific:
      tag = ContextTag(p[0]);
      break;
    case TLVTagControl::CommonProfile_2Bytes:
    case TLVTagControl::CommonProfile_4Bytes:
      tag = CommonTag(static_cast<uint32_t>(ReadLittleEndian(p, bytes)));
      break;
    case TLVTagControl::ImplicitProfile_2Bytes:
    case TLVTagControl::ImplicitProfile_4Bytes:
      // Implicit tags are only meaningful with a profile set on the reader; without one the
      // element is refused.
      VerifyOrReturnError(ImplicitProfileId != kProfileIdNotSpecified, CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG);
      tag = ProfileTag(ImplicitProfileId, static_cast<uint32_t>(ReadLittleEndian(p, bytes)));
      break;
    case TLVTagControl::FullyQualified_6Bytes:
    case TLVTagControl::FullyQualified_8Bytes: {
      const auto vendor = static_cast<uint16_t>(ReadLittleEndian(p, 2));
      const auto profile = static_cast<uint16_t>(ReadLittleEndian(p + 2, 2));
      // Vendor and profile come first, then a 2- or 4-byte tag number: c4 f1 ff ed de 01 00 gives
      // vendor 0xFFF1, profile 0xDEED, tag 1.
      tag = ProfileTag(vendor, profile, static_cast<uint32_t>(ReadLittleEndian(p + 4, bytes - 4)));
      break;
    }
  }
  return CHIP_NO_ERROR;
}

// Finds where an element's parts lie without changing reader state. For 0c 06 'H' 'e' 'l' 'l' 'o'
// '!' at 0, the length field is 6, valueStart is 2 and end is 8.
CHIP_ERROR TLVReader::ReadHeader(size_t pos, Header& header) const {
  VerifyOrReturnError(pos < mLen, CHIP_ERROR_TLV_UNDERRUN);
  header.control = mBuf[pos++];
  const auto type = static_cast<TLVElementType>(header.control & kTLVElementTypeMask);
  // Element types above the end marker are reserved.
  VerifyOrReturnError(type <= TLVElementType::EndOfContainer, CHIP_ERROR_INVALID_TLV_ELEMENT);
  if (type == TLVElementType::EndOfContainer) {
    // An end-of-container marker must carry no tag.
    VerifyOrReturnError((header.control & kTLVTagControlMask) == 0, CHIP_ERROR_INVALID_TLV_ELEMENT);
  }
  ReturnErrorOnFailure(ReadTag(header.control, pos, header.tag));
  const size_t field = FieldBytes(type);
  VerifyOrReturnError(mLen - pos >= field, CHIP_ERROR_TLV_UNDERRUN);
  // For numbers this is the value, for strings the length.
  header.lenOrVal = ReadLittleEndian(mBuf + pos, field);
  pos += field;
  header.valueStart = pos;
  if (IsString(type)) {
    // The length comes from outside: compare it with what is left before adding it to anything.
    VerifyOrReturnError(header.lenOrVal <= static_cast<uint64_t>(mLen - pos), CHIP_ERROR_TLV_UNDERRUN);
    pos += static_cast<size_t>(header.lenOrVal);
  }
  header.end = pos;
  return CHIP_NO_ERROR;
}

// Depth starts at 1 because pos is already inside the container; nested containers raise it and
// each marker lowers it, so the loop ends just past the matching marker. Each step goes through
// ReadHeader, so a container that runs off the buffer ends in UNDERRUN.
CHIP_ERROR TLVReader::SkipToEndOfContainer(size_t& pos) const {
  size_t depth = 1;
  while (depth > 0) {
    Header header;
    ReturnErrorOnFailure(ReadHeader(pos, header));
    const auto type = static_cast<TLVElementType>(header.control & kTLVElementTypeMask);
    if (type == TLVElementType::EndOfContainer) {
      --depth;
    } else if (IsContainer(type)) {
      ++depth;
    }
    pos = header.end;
  }
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Skip() {
  // With no current element there is nothing to step over.
  VerifyOrReturnError(HasElement(), CHIP_ERROR_INCORRECT_STATE);
  size_t pos = mElemEnd;
  // A container not entered is stepped over whole, members and marker included.
  if (IsContainer(GetElementType()) ) {
    ReturnErrorOnFailure(SkipToEndOfContainer(pos));
  }
  mReadPoint = pos;
  mElemEnd = pos;
  // Clearing the element keeps the next Next from skipping a second time.
  mControl = kNoElement;
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Next() {
  // Stepping over the current element first lets callers call Next repeatedly without reading each
  // value.
  if (HasElement()) ReturnErrorOnFailure(Skip());
  if (mReadPoint == mLen) {
    // Data ending at the top level is a normal end; ending inside a container means its marker is
    // missing.
    return mContainerType == kTLVType_NotSpecified ? CHIP_ERROR_END_OF_TLV : CHIP_ERROR_TLV_UNDERRUN;
  }
  Header header;
  ReturnErrorOnFailure(ReadHeader(mReadPoint, header));
  const auto type = static_cast<TLVElementType>(header.control & kTLVElementTypeMask);
  if (type == TLVElementType::EndOfContainer) {
    // Stay in front of the marker: Next keeps answering END_OF_TLV, ExitContainer consumes it.
    VerifyOrReturnError(mContainerType != kTLVType_NotSpecified, CHIP_ERROR_INVALID_TLV_ELEMENT);
    return CHIP_ERROR_END_OF_TLV;
  }
  const bool anonymous = header.tag.GetKind() == Tag::Kind::kAnonymous;
  // Structure members must be tagged and array members anonymous; lists accept both.
  if (mContainerType == kTLVType_Structure) VerifyOrReturnError(!anonymous, CHIP_ERROR_INVALID_TLV_TAG);
  if (mContainerType == kTLVType_Array) VerifyOrReturnError(anonymous, CHIP_ERROR_INVALID_TLV_TAG);
  mControl = header.control;
  mElemTag = header.tag;
  mElemLenOrVal = header.lenOrVal;
  mValueStart = header.valueStart;
  mElemEnd = header.end;
  mReadPoint = header.valueStart;
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Next(Tag expectedTag) {
  ReturnErrorOnFailure(Next());
  // On a mismatch the reader stays on the element just read.
  VerifyOrReturnError(mElemTag == expectedTag, CHIP_ERROR_UNEXPECTED_TLV_ELEMENT);
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Next(TLVType expectedType, Tag expectedTag) {
  ReturnErrorOnFailure(Next(expectedTag));
  // The tag is checked before the type, so a wrong tag is reported even when the type also
  // differs.
  VerifyOrReturnError(GetType() == expectedType, CHIP_ERROR_WRONG_TLV_TYPE);
  return CHIP_NO_ERROR;
}

TLVType TLVReader::GetType() const {
  if (!HasElement()) return kTLVType_NotSpecified;
  const TLVElementType type = GetElementType();
  // Relies on the element type numbering: signed integers, unsigned integers, booleans, floats,
  // UTF-8 strings, byte strings. Anything after these, such as null and the containers, converts
  // directly to TLVType.
  if (type <= TLVElementType::Int64) return kTLVType_SignedInteger;
  if (type <= TLVElementType::UInt64) return kTLVType_UnsignedInteger;
  if (type <= TLVElementType::BooleanTrue) return kTLVType_Boolean;
  if (type <= TLVElementType::FloatingPointNumber64) return kTLVType_FloatingPointNumber;
  if (type <= TLVElementType::UTF8String_8ByteLength) return kTLVType_UTF8String;
  if (type <= TLVElementType::ByteString_8ByteLength) return kTLVType_ByteString;
  return static_cast<TLVType>(type);
}

uint32_t TLVReader::GetLength() const {
  if (!HasElement() || !IsString(GetElementType())) return 0;
  // Checked against the buffer when read, so it fits a size_t; a 32-bit answer is what
  // callers hold lengths in.
  return mElemLenOrVal > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                : static_cast<uint32_t>(mElemLenOrVal);
}

// isSigned is written even when the element is not an integer.
bool TLVReader::IsIntegerElement(bool& isSigned) const {
  const TLVType type = GetType();
  isSigned = type == kTLVType_SignedInteger;
  return type == kTLVType_SignedInteger || type == kTLVType_UnsignedInteger;
}

CHIP_ERROR TLVReader::Get(bool& v) const {
  VerifyOrReturnError(GetType() == kTLVType_Boolean, CHIP_ERROR_WRONG_TLV_TYPE);
  // Both boolean element types map to kTLVType_Boolean, and the element type alone holds the
  // value.
  v = GetElementType() == TLVElementType::BooleanTrue;
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Get(int64_t& v) const {
  bool isSigned = false;
  VerifyOrReturnError(IsIntegerElement(isSigned), CHIP_ERROR_WRONG_TLV_TYPE);
  if (isSigned) {
    // Sign-extend from the element's own width.
    const unsigned bits = 8u * static_cast<unsigned>(FieldBytes(GetElementType()));
    uint64_t raw = mElemLenOrVal;
    // For an 8-bit element holding 0xef, bit 7 is set, so every bit from 8 upwards is filled in
    // and the result is -17. A 64-bit element needs no extension.
    if (bits < 64 && (raw >> (bits - 1)) & 1) raw |= ~uint64_t{0} << bits;
    v = static_cast<int64_t>(raw);
  } else {
    // Unsigned values above INT64_MAX have no int64_t form.
    VerifyOrReturnError(mElemLenOrVal <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()),
                        CHIP_ERROR_INVALID_INTEGER_VALUE);
    v = static_cast<int64_t>(mElemLenOrVal);
  }
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Get(uint64_t& v) const {
  bool isSigned = false;
  VerifyOrReturnError(IsIntegerElement(isSigned), CHIP_ERROR_WRONG_TLV_TYPE);
  if (isSigned) {
    int64_t s = 0;
    // Reuses the sign extension above; negative values are refused.
    ReturnErrorOnFailure(Get(s));
    VerifyOrReturnError(s >= 0, CHIP_ERROR_INVALID_INTEGER_VALUE);
    v = static_cast<uint64_t>(s);
  } else {
    v = mElemLenOrVal;
  }
  return CHIP_NO_ERROR;
}

namespace {

template <class Narrow, class Wide>
CHIP_ERROR Narrowed(CHIP_ERROR err, Wide wide, Narrow& out) {
  ReturnErrorOnFailure(err);
  VerifyOrReturnError(wide >= static_cast<Wide>(std::numeric_limits<Narrow>::min()) &&
                          wide <= static_cast<Wide>(std::numeric_limits<Narrow>::max()),
                      CHIP_ERROR_INVALID_INTEGER_VALUE);
  out = static_cast<Narrow>(wide);
  return CHIP_NO_ERROR;
}

}  // namespace

CHIP_ERROR TLVReader::Get(int8_t& v) const { int64_t w = 0; CHIP_ERROR e = Get(w); return Narrowed(e, w, v); }
CHIP_ERROR TLVReader::Get(int16_t& v) const { int64_t w = 0; CHIP_ERROR e = Get(w); return Narrowed(e, w, v); }
CHIP_ERROR TLVReader::Get(int32_t& v) const { int64_t w = 0; CHIP_ERROR e = Get(w); return Narrowed(e, w, v); }
CHIP_ERROR TLVReader::Get(uint8_t& v) const { uint64_t w = 0; CHIP_ERROR e = Get(w); return Narrowed(e, w, v); }
CHIP_ERROR TLVReader::Get(uint16_t& v) const { uint64_t w = 0; CHIP_ERROR e = Get(w); return Narrowed(e, w, v); }
CHIP_ERROR TLVReader::Get(uint32_t& v) const { uint64_t w = 0; CHIP_ERROR e = Get(w); return Narrowed(e, w, v); }

CHIP_ERROR TLVReader::Get(double& v) const {
  // A 32-bit float is accepted and widened, which is exact.
  if (GetElementType() == TLVElementType::FloatingPointNumber32 && HasElement()) {
    float f = 0;
    ReturnErrorOnFailure(Get(f));
    v = f;
    return CHIP_NO_ERROR;
  }
  VerifyOrReturnError(HasElement() && GetElementType() == TLVElementType::FloatingPointNumber64,
                      CHIP_ERROR_WRONG_TLV_TYPE);
  static_assert(sizeof(double) == sizeof(uint64_t));
  // Copies the bits rather than casting the integer, so the IEEE value is reinterpreted, not
  // converted.
  std::memcpy(&v, &mElemLenOrVal, sizeof v);
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Get(float& v) const {
  VerifyOrReturnError(HasElement() && GetElementType() == TLVElementType::FloatingPointNumber32,
                      CHIP_ERROR_WRONG_TLV_TYPE);
  static_assert(sizeof(float) == sizeof(uint32_t));
  // A 32-bit float's bits sit in the low half of the stored value.
  const auto bits = static_cast<uint32_t>(mElemLenOrVal);
  std::memcpy(&v, &bits, sizeof v);
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::GetDataPtr(const uint8_t*& data) const {
  VerifyOrReturnError(HasElement() && IsString(GetElementType()), CHIP_ERROR_WRONG_TLV_TYPE);
  // An empty string gives a null pointer, so callers must not dereference it when the length is 0.
  data = mElemLenOrVal == 0 ? nullptr : mBuf + mValueStart;
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Get(ByteSpan& v) const {
  const uint8_t* data = nullptr;
  ReturnErrorOnFailure(GetDataPtr(data));
  // The span points into the reader's buffer and is valid only while that buffer lives.
  v = ByteSpan(data, static_cast<size_t>(mElemLenOrVal));
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Get(CharSpan& v) const {
  // Byte strings are refused here though Get(ByteSpan) accepts both kinds.
  VerifyOrReturnError(GetType() == kTLVType_UTF8String, CHIP_ERROR_WRONG_TLV_TYPE);
  ByteSpan bytes;
  ReturnErrorOnFailure(Get(bytes));
  v = CharSpan(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::GetBytes(uint8_t* buf, size_t bufSize) const {
  ByteSpan bytes;
  ReturnErrorOnFailure(Get(bytes));
  // Copies no terminator and does not report the length; callers take it from GetLength.
  VerifyOrReturnError(bytes.size() <= bufSize, CHIP_ERROR_BUFFER_TOO_SMALL);
  if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::GetString(char* buf, size_t bufSize) const {
  VerifyOrReturnError(GetType() == kTLVType_UTF8String, CHIP_ERROR_WRONG_TLV_TYPE);
  ByteSpan bytes;
  ReturnErrorOnFailure(Get(bytes));
  // One byte is kept for the terminator, and a zero size is refused before bufSize - 1 can wrap.
  // Example: "x" into a 1-byte buffer fails, since 1 <= 0 is false.
  VerifyOrReturnError(bufSize > 0 && bytes.size() <= bufSize - 1, CHIP_ERROR_BUFFER_TOO_SMALL);
  if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
  buf[bytes.size()] = '\0';
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::EnterContainer(TLVType& outerContainerType) {
  VerifyOrReturnError(HasElement() && IsContainer(GetElementType()),
                      CHIP_ERROR_INCORRECT_STATE);
  outerContainerType = mContainerType;
  // Members read from here on are checked against this container's tag rules in Next.
  mContainerType = GetType();
  // The container's elements start right after its header.
  mReadPoint = mElemEnd;
  mControl = kNoElement;
  return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::ExitContainer(TLVType outerContainerType) {
  // At the top level there is no container to leave.
  VerifyOrReturnError(mContainerType != kTLVType_NotSpecified, CHIP_ERROR_INCORRECT_STATE);
  if (HasElement()) ReturnErrorOnFailure(Skip());
  size_t pos = mReadPoint;
  // Skips any members not yet read, then the marker itself, so the reader lands after the whole
  // container.
  ReturnErrorOnFailure(SkipToEndOfContainer(pos));
  mReadPoint = pos;
  mElemEnd = pos;
  mControl = kNoElement;
  // The caller must pass the value EnterContainer returned, or the tag rules of the wrong
  // container apply afterwards.
  mContainerType = outerContainerType;
  return CHIP_NO_ERROR;
}

}  // namespace TLV
}  // namespace chip
