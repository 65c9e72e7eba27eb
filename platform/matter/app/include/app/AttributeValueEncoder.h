#pragma once
// How an attribute's reader writes the value: one TLV element under the path's tag. Lists are
// written with EncodeList, whose callback encodes each item through the helper it is given.
#include <access/SubjectDescriptor.h>
#include <app/data-model/Encode.h>
#include <lib/core/TLVWriter.h>

namespace chip {
namespace app {

class AttributeValueEncoder {
 public:
  AttributeValueEncoder(TLV::TLVWriter& writer, TLV::Tag tag, const Access::SubjectDescriptor& subject)
      : mWriter(writer), mTag(tag), mSubject(subject) {}

  template <typename T>
  CHIP_ERROR Encode(const T& value) {
    mTriedEncode = true;
    return DataModel::Encode(mWriter, mTag, value);
  }
  CHIP_ERROR EncodeNull() {
    mTriedEncode = true;
    return mWriter.PutNull(mTag);
  }
  CHIP_ERROR EncodeEmptyList() {
    return EncodeList([](const ListEncodeHelper&) { return CHIP_NO_ERROR; });
  }

  class ListEncodeHelper {
   public:
    explicit ListEncodeHelper(TLV::TLVWriter& writer) : mWriter(writer) {}
    template <typename T>
    CHIP_ERROR Encode(const T& item) const {
      return DataModel::Encode(mWriter, TLV::AnonymousTag(), item);
    }

   private:
    TLV::TLVWriter& mWriter;
  };

  // encodeItems(const ListEncodeHelper&) -> CHIP_ERROR
  template <typename EncodeItems>
  CHIP_ERROR EncodeList(EncodeItems&& encodeItems) {
    mTriedEncode = true;
    TLV::TLVType outer;
    ReturnErrorOnFailure(mWriter.StartContainer(mTag, TLV::kTLVType_Array, outer));
    ReturnErrorOnFailure(encodeItems(ListEncodeHelper(mWriter)));
    return mWriter.EndContainer(outer);
  }

  // Whether the reader wrote (or tried to write) a value; one that did not leaves the attribute
  // to the attribute table.
  bool TriedEncode() const { return mTriedEncode; }
  const Access::SubjectDescriptor& GetSubjectDescriptor() const { return mSubject; }
  FabricIndex AccessingFabricIndex() const { return mSubject.fabricIndex; }

 private:
  TLV::TLVWriter& mWriter;
  TLV::Tag mTag;
  Access::SubjectDescriptor mSubject;
  bool mTriedEncode = false;
};

}  // namespace app
}  // namespace chip
