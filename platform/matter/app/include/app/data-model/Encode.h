#pragma once
// Writes a data-model value as one TLV element: integers, enums and bitmaps as unsigned or
// signed integers, booleans, texts (CharSpan) and byte strings (ByteSpan), nullable values (null
// or the value), lists (DataModel::List) and structures (types with
// `CHIP_ERROR Encode(TLV::TLVWriter&, TLV::Tag) const`).
#include <lib/core/TLVWriter.h>
#include <lib/support/CodeUtils.h>
#include <lib/support/Span.h>

#include <app/data-model/Nullable.h>

#include <type_traits>

namespace chip {
namespace app {
namespace DataModel {

// A list of values, encoded as a TLV array.
template <typename T>
using List = Span<T>;

template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag, T value) {
  return writer.Put(tag, value);
}

template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag, T value) {
  return writer.Put(tag, static_cast<std::underlying_type_t<T>>(value));
}

inline CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag, bool value) { return writer.PutBoolean(tag, value); }
inline CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag, CharSpan value) { return writer.PutString(tag, value); }
inline CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag, ByteSpan value) { return writer.Put(tag, value); }

template <typename T, std::enable_if_t<std::is_class_v<T>, int> = 0>
auto Encode(TLV::TLVWriter& writer, TLV::Tag tag, const T& value) -> decltype(value.Encode(writer, tag)) {
  return value.Encode(writer, tag);
}

template <typename T>
CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag, const Nullable<T>& value) {
  if (value.IsNull()) return writer.PutNull(tag);
  return Encode(writer, tag, value.Value());
}

template <typename T>
CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag, const List<T>& list) {
  TLV::TLVType outer;
  ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
  for (const auto& item : list) ReturnErrorOnFailure(Encode(writer, TLV::AnonymousTag(), item));
  return writer.EndContainer(outer);
}

}  // namespace DataModel
}  // namespace app
}  // namespace chip
