#pragma once
// Matter TLV: element types as the control byte's low five bits carry them, and the types a
// reader reports for them.
#include <cstdint>

namespace chip {
namespace TLV {

// What a reader reports for an element (integers of every width are one type, and so on).
enum TLVType : int8_t {
  kTLVType_NotSpecified = -1,
  kTLVType_SignedInteger = 0x00,
  kTLVType_UnsignedInteger = 0x04,
  kTLVType_Boolean = 0x08,
  kTLVType_FloatingPointNumber = 0x0A,
  kTLVType_UTF8String = 0x0C,
  kTLVType_ByteString = 0x10,
  kTLVType_Null = 0x14,
  kTLVType_Structure = 0x15,
  kTLVType_Array = 0x16,
  kTLVType_List = 0x17,
};

inline bool TLVTypeIsContainer(TLVType type) {
  return type == kTLVType_Structure || type == kTLVType_Array || type == kTLVType_List;
}

// The element type field on the wire.
enum class TLVElementType : uint8_t {
  Int8 = 0x00,
  Int16 = 0x01,
  Int32 = 0x02,
  Int64 = 0x03,
  UInt8 = 0x04,
  UInt16 = 0x05,
  UInt32 = 0x06,
  UInt64 = 0x07,
  BooleanFalse = 0x08,
  BooleanTrue = 0x09,
  FloatingPointNumber32 = 0x0A,
  FloatingPointNumber64 = 0x0B,
  UTF8String_1ByteLength = 0x0C,
  UTF8String_2ByteLength = 0x0D,
  UTF8String_4ByteLength = 0x0E,
  UTF8String_8ByteLength = 0x0F,
  ByteString_1ByteLength = 0x10,
  ByteString_2ByteLength = 0x11,
  ByteString_4ByteLength = 0x12,
  ByteString_8ByteLength = 0x13,
  Null = 0x14,
  Structure = 0x15,
  Array = 0x16,
  List = 0x17,
  EndOfContainer = 0x18,
};

// The tag control field: the control byte's top three bits.
enum class TLVTagControl : uint8_t {
  Anonymous = 0x00,
  ContextSpecific = 0x20,
  CommonProfile_2Bytes = 0x40,
  CommonProfile_4Bytes = 0x60,
  ImplicitProfile_2Bytes = 0x80,
  ImplicitProfile_4Bytes = 0xA0,
  FullyQualified_6Bytes = 0xC0,
  FullyQualified_8Bytes = 0xE0,
};

constexpr uint8_t kTLVTagControlMask = 0xE0;
constexpr uint8_t kTLVElementTypeMask = 0x1F;

}  // namespace TLV
}  // namespace chip
