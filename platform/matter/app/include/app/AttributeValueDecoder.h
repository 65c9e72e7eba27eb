#pragma once
// How an attribute's writer reads the new value: the TLV element the reader is on.
#include <access/SubjectDescriptor.h>
#include <app/data-model/Decode.h>
#include <lib/core/TLVReader.h>

namespace chip {
namespace app {

class AttributeValueDecoder {
 public:
  AttributeValueDecoder(TLV::TLVReader& reader, const Access::SubjectDescriptor& subject)
      : mReader(reader), mSubject(subject) {}

  template <typename T>
  CHIP_ERROR Decode(T& value) {
    mTriedDecode = true;
    return DataModel::Decode(mReader, value);
  }

  TLV::TLVReader& GetReader() {
    mTriedDecode = true;
    return mReader;
  }
  // Whether the writer looked at the value; one that did not leaves the attribute to the
  // attribute table.
  bool TriedDecode() const { return mTriedDecode; }
  const Access::SubjectDescriptor& GetSubjectDescriptor() const { return mSubject; }
  FabricIndex AccessingFabricIndex() const { return mSubject.fabricIndex; }

 private:
  TLV::TLVReader& mReader;
  Access::SubjectDescriptor mSubject;
  bool mTriedDecode = false;
};

}  // namespace app
}  // namespace chip
