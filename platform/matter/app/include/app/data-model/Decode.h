#pragma once
// Reads a data-model value from the TLV element the reader is on: the counterpart of Encode.h.
// Integers out of the destination's range, elements of the wrong type and texts that are not
// valid lengths give an error; nothing is trusted. Structures (types with
// `CHIP_ERROR Decode(TLV::TLVReader&)`) enter their container themselves. A decoded text or
// byte string, and a decoded list, point into the reader's buffer.
#include <lib/core/TLVReader.h>
#include <lib/support/CodeUtils.h>
#include <lib/support/Span.h>

#include <app/data-model/Nullable.h>

#include <type_traits>

namespace chip {
namespace app {
namespace DataModel {

template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_same_v<T, CharSpan> || std::is_same_v<T, ByteSpan>, int> = 0>
CHIP_ERROR Decode(TLV::TLVReader& reader, T& value) {
  return reader.Get(value);
}

template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
CHIP_ERROR Decode(TLV::TLVReader& reader, T& value) {
  std::underlying_type_t<T> raw{};
  ReturnErrorOnFailure(reader.Get(raw));
  value = static_cast<T>(raw);
  return CHIP_NO_ERROR;
}

template <typename T, std::enable_if_t<std::is_class_v<T>, int> = 0>
auto Decode(TLV::TLVReader& reader, T& value) -> decltype(value.Decode(reader)) {
  return value.Decode(reader);
}

template <typename T>
CHIP_ERROR Decode(TLV::TLVReader& reader, Nullable<T>& value) {
  if (reader.GetType() == TLV::kTLVType_Null) {
    value.SetNull();
    return CHIP_NO_ERROR;
  }
  return Decode(reader, value.SetNonNull());
}

// A list of a command's fields, checked element by element when decoded and read again by
// the server through its iterator (each element is decoded with Decode<T>).
template <typename T>
class DecodableList {
 public:
  // The reader is on the array element.
  CHIP_ERROR Decode(TLV::TLVReader& reader) {
    VerifyOrReturnError(reader.GetType() == TLV::kTLVType_Array, CHIP_ERROR_WRONG_TLV_TYPE);
    mReader = reader;
    TLV::TLVType outer;
    TLV::TLVReader check = reader;
    ReturnErrorOnFailure(check.EnterContainer(outer));
    CHIP_ERROR error;
    size_t count = 0;
    while ((error = check.Next()) == CHIP_NO_ERROR) {
      VerifyOrReturnError(check.GetTag() == TLV::AnonymousTag(), CHIP_ERROR_INVALID_TLV_TAG);
      T item{};
      ReturnErrorOnFailure(DataModel::Decode(check, item));
      ++count;
    }
    VerifyOrReturnError(error == CHIP_ERROR_END_OF_TLV, error);
    mCount = count;
    mValid = true;
    return CHIP_NO_ERROR;
  }

  size_t size() const { return mCount; }

  // Calls fn(item) for each element; they were checked when the list was decoded.
  template <typename F>
  void ForEach(F&& fn) const {
    if (!mValid) return;
    TLV::TLVReader reader = mReader;
    TLV::TLVType outer;
    if (reader.EnterContainer(outer) != CHIP_NO_ERROR) return;
    while (reader.Next() == CHIP_NO_ERROR) {
      T item{};
      if (DataModel::Decode(reader, item) != CHIP_NO_ERROR) return;
      fn(item);
    }
  }

 private:
  TLV::TLVReader mReader;
  size_t mCount = 0;
  bool mValid = false;
};

// Reads the structure the reader is on, calling field(contextTag, reader) for each field; fields
// of unknown tags are skipped, as a newer peer may send more than we know.
template <typename F>
CHIP_ERROR DecodeStructFields(TLV::TLVReader& reader, F&& field) {
  VerifyOrReturnError(reader.GetType() == TLV::kTLVType_Structure, CHIP_ERROR_WRONG_TLV_TYPE);
  TLV::TLVType outer;
  ReturnErrorOnFailure(reader.EnterContainer(outer));
  CHIP_ERROR error;
  while ((error = reader.Next()) == CHIP_NO_ERROR) {
    if (!TLV::IsContextTag(reader.GetTag())) continue;
    ReturnErrorOnFailure(field(static_cast<uint8_t>(TLV::TagNumFromTag(reader.GetTag())), reader));
  }
  VerifyOrReturnError(error == CHIP_ERROR_END_OF_TLV, error);
  return reader.ExitContainer(outer);
}

}  // namespace DataModel
}  // namespace app
}  // namespace chip
