/*
 * Stores a set of flags from one enumeration as bits of an integer, by default the enumeration's
 * underlying type. Flags are joined with bitwise OR and tested by masking. The constructors, Set
 * and Clear all build the one raw value that Raw reads and FromRaw restores.
 */
#pragma once
// A set of flags of one enumeration, stored in its underlying type.
#include <type_traits>

namespace chip {

template <class FlagsEnum, class StorageType = std::underlying_type_t<FlagsEnum>>
class BitFlags {
 public:
  constexpr BitFlags() = default;
  constexpr BitFlags(FlagsEnum flag) : mValue(static_cast<StorageType>(flag)) {}  // NOLINT: a flag is a set
  template <class... More>
  constexpr BitFlags(FlagsEnum flag, More... more) : BitFlags(more...) {
    mValue = static_cast<StorageType>(mValue | static_cast<StorageType>(flag));
  }

  static constexpr BitFlags FromRaw(StorageType value) {
    BitFlags flags;
    flags.mValue = value;
    return flags;
  }

  // Every bit of `flag` must be set: a flag of 0x3 against a value of 0x1 is false, and a zero
  // flag is always true.
  constexpr bool Has(FlagsEnum flag) const {
    return (mValue & static_cast<StorageType>(flag)) == static_cast<StorageType>(flag);
  }
  constexpr BitFlags& Set(FlagsEnum flag, bool on = true) {
    mValue = on ? static_cast<StorageType>(mValue | static_cast<StorageType>(flag))
                : static_cast<StorageType>(mValue & ~static_cast<StorageType>(flag));
    return *this;
  }
  constexpr BitFlags& Clear(FlagsEnum flag) { return Set(flag, false); }
  constexpr StorageType Raw() const { return mValue; }
  constexpr bool HasAny() const { return mValue != 0; }
  constexpr bool operator==(const BitFlags& other) const { return mValue == other.mValue; }
  constexpr bool operator!=(const BitFlags& other) const { return mValue != other.mValue; }

 private:
  StorageType mValue = 0;
};

}  // namespace chip
