#pragma once
// A command's or struct's fields by context tag, both ways, for the generated cluster objects:
//   return DataModel::EncodeFields(writer, tag, DataModel::Field(0, groupID), DataModel::Field(1, groupName));
//   return DataModel::DecodeFields(reader, DataModel::Field(0, groupID), DataModel::Field(1, groupName));
// Decoding skips fields of unknown tags and fails with CHIP_ERROR_INVALID_TLV_ELEMENT when a
// field that is not optional is missing. Tags are below 32.
#include <app/data-model/Decode.h>
#include <app/data-model/Encode.h>

#include <cstdint>

namespace chip {
namespace app {
namespace DataModel {

template <typename T>
struct FieldRef {
  uint8_t tag;
  T& value;
  bool optional;
};

template <typename T>
constexpr FieldRef<T> Field(uint8_t tag, T& value) {
  return {tag, value, false};
}
template <typename T>
constexpr FieldRef<T> OptionalField(uint8_t tag, T& value) {
  return {tag, value, true};
}

template <typename... T>
CHIP_ERROR EncodeFields(TLV::TLVWriter& writer, TLV::Tag tag, FieldRef<T>... fields) {
  TLV::TLVType outer;
  ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
  CHIP_ERROR error = CHIP_NO_ERROR;
  ((error = error == CHIP_NO_ERROR ? Encode(writer, TLV::ContextTag(fields.tag), fields.value) : error), ...);
  ReturnErrorOnFailure(error);
  return writer.EndContainer(outer);
}

template <typename... T>
CHIP_ERROR DecodeFields(TLV::TLVReader& reader, FieldRef<T>... fields) {
  uint32_t seen = 0;
  ReturnErrorOnFailure(DecodeStructFields(reader, [&](uint8_t tag, TLV::TLVReader& field) -> CHIP_ERROR {
    CHIP_ERROR error = CHIP_NO_ERROR;
    (void)tag;
    (void)field;
    ((fields.tag == tag && error == CHIP_NO_ERROR ? (seen |= uint32_t{1} << tag, error = Decode(field, fields.value))
                                                  : error),
     ...);
    return error;
  }));
  const bool complete = (((seen >> fields.tag) & 1u || fields.optional) && ... && true);
  return complete ? CHIP_NO_ERROR : CHIP_ERROR_INVALID_TLV_ELEMENT;
}

}  // namespace DataModel
}  // namespace app
}  // namespace chip
