#pragma once
// Error codes of the Matter stack: a 32-bit value whose top byte is the range it comes from (the
// stack itself, the operating system, lwIP, ...) and whose low 24 bits are the code within that
// range. Only CHIP_NO_ERROR is success. Values follow the stack's numbering, so a code in a log
// line ("0x32") reads the same as on other Matter devices.
#include <cstdint>

namespace chip {

class ChipError {
 public:
  using StorageType = uint32_t;

  enum class Range : uint8_t {
    kSDK = 0x0,  // the stack's own codes
    kOS = 0x1,   // an operating-system (kernel) status, low 24 bits
    kPOSIX = 0x2,
    kLwIP = 0x3,
    kPlatform = 0x5,
  };

  constexpr ChipError() = default;
  constexpr explicit ChipError(StorageType error) : mError(error) {}
  constexpr ChipError(Range range, StorageType value)
      : mError((static_cast<StorageType>(range) << kRangeShift) | (value & kValueMask)) {}

  constexpr StorageType AsInteger() const { return mError; }
  constexpr bool IsSuccess() const { return mError == 0; }
  constexpr Range GetRange() const { return static_cast<Range>(mError >> kRangeShift); }
  constexpr StorageType GetValue() const { return mError & kValueMask; }
  constexpr bool IsRange(Range range) const { return GetRange() == range; }

  constexpr bool operator==(const ChipError& other) const { return mError == other.mError; }
  constexpr bool operator!=(const ChipError& other) const { return mError != other.mError; }

  static constexpr ChipError Core(StorageType code) { return ChipError(Range::kSDK, code); }
  static constexpr ChipError Os(StorageType code) { return ChipError(Range::kOS, code); }

 private:
  static constexpr unsigned kRangeShift = 24;
  static constexpr StorageType kValueMask = 0x00FFFFFFu;

  StorageType mError = 0;
};

static_assert(sizeof(ChipError) == sizeof(uint32_t), "an error code is passed around as one word");

// Name of a code for log lines ("CHIP_ERROR_TIMEOUT"), or nullptr for a code this build does not
// name.
const char* ErrorName(ChipError error);

}  // namespace chip

using CHIP_ERROR = ::chip::ChipError;

#define CHIP_CORE_ERROR(code) (::chip::ChipError::Core(code))
#define CHIP_ERROR_OS(code) (::chip::ChipError::Os(code))

#define CHIP_NO_ERROR (::chip::ChipError(0))

#define CHIP_ERROR_INCORRECT_STATE CHIP_CORE_ERROR(0x03)
#define CHIP_ERROR_MESSAGE_TOO_LONG CHIP_CORE_ERROR(0x04)
#define CHIP_ERROR_NO_MEMORY CHIP_CORE_ERROR(0x0b)
#define CHIP_ERROR_MESSAGE_INCOMPLETE CHIP_CORE_ERROR(0x0d)
#define CHIP_ERROR_KEY_NOT_FOUND CHIP_CORE_ERROR(0x10)
#define CHIP_ERROR_INVALID_UTF8 CHIP_CORE_ERROR(0x12)
#define CHIP_ERROR_INTEGRITY_CHECK_FAILED CHIP_CORE_ERROR(0x13)
#define CHIP_ERROR_INVALID_SIGNATURE CHIP_CORE_ERROR(0x14)
#define CHIP_ERROR_INVALID_MESSAGE_LENGTH CHIP_CORE_ERROR(0x18)
#define CHIP_ERROR_BUFFER_TOO_SMALL CHIP_CORE_ERROR(0x19)
#define CHIP_ERROR_WRONG_KEY_TYPE CHIP_CORE_ERROR(0x1b)
#define CHIP_ERROR_UNINITIALIZED CHIP_CORE_ERROR(0x1c)
#define CHIP_ERROR_INVALID_STRING_LENGTH CHIP_CORE_ERROR(0x1e)
#define CHIP_ERROR_END_OF_TLV CHIP_CORE_ERROR(0x21)
#define CHIP_ERROR_TLV_UNDERRUN CHIP_CORE_ERROR(0x22)
#define CHIP_ERROR_INVALID_TLV_ELEMENT CHIP_CORE_ERROR(0x23)
#define CHIP_ERROR_INVALID_TLV_TAG CHIP_CORE_ERROR(0x24)
#define CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG CHIP_CORE_ERROR(0x25)
#define CHIP_ERROR_WRONG_TLV_TYPE CHIP_CORE_ERROR(0x26)
#define CHIP_ERROR_TLV_CONTAINER_OPEN CHIP_CORE_ERROR(0x27)
#define CHIP_ERROR_UNEXPECTED_TLV_ELEMENT CHIP_CORE_ERROR(0x2b)
#define CHIP_ERROR_NOT_IMPLEMENTED CHIP_CORE_ERROR(0x2d)
#define CHIP_ERROR_INVALID_INTEGER_VALUE CHIP_CORE_ERROR(0x60)
#define CHIP_ERROR_INVALID_ADDRESS CHIP_CORE_ERROR(0x2e)
#define CHIP_ERROR_INVALID_ARGUMENT CHIP_CORE_ERROR(0x2f)
#define CHIP_ERROR_TIMEOUT CHIP_CORE_ERROR(0x32)
#define CHIP_ERROR_INVALID_PASE_PARAMETER CHIP_CORE_ERROR(0x38)
#define CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE CHIP_CORE_ERROR(0x6c)
#define CHIP_ERROR_NOT_AVAILABLE CHIP_CORE_ERROR(0x86)
#define CHIP_ERROR_NO_ENDPOINT CHIP_CORE_ERROR(0x89)
#define CHIP_ERROR_VALUE_OUT_OF_RANGE CHIP_CORE_ERROR(0x8f)
#define CHIP_ERROR_PERSISTED_STORAGE_FAILED CHIP_CORE_ERROR(0x9f)
#define CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND CHIP_CORE_ERROR(0xa0)
#define CHIP_ERROR_INVALID_PUBLIC_KEY CHIP_CORE_ERROR(0xa3)
#define CHIP_ERROR_INTERNAL CHIP_CORE_ERROR(0xac)
#define CHIP_ERROR_BUSY CHIP_CORE_ERROR(0xdb)
#define CHIP_ERROR_REAL_TIME_NOT_SYNCED CHIP_CORE_ERROR(0xbf)
#define CHIP_ERROR_INVALID_FABRIC_INDEX CHIP_CORE_ERROR(0xc5)
#define CHIP_ERROR_NOT_FOUND CHIP_CORE_ERROR(0xd4)
#define CHIP_ERROR_FABRIC_EXISTS CHIP_CORE_ERROR(0xc9)
#define CHIP_ERROR_NO_MAC_ADDRESS CHIP_CORE_ERROR(0xd8)
