// Driving the data model in tests as a controller would.
#include <app/util/attribute-storage.h>

#include "chip_app_test_support.h"

namespace chip_app_test {

std::vector<Change>& Changes() {
  // Function-local static shared by the observer and the tests; BootDataModel empties it.
  static std::vector<Change> changes;
  return changes;
}

void BootDataModel(chip::PersistentStorageDelegate* storage) {
  // Pending timers and recorded changes are cleared before initialisation, so everything seen
  // afterwards comes from this boot. The storage is not cleared, so booting again over the same
  // MemoryStorage acts as a reboot that keeps persisted values.
  Layer().Clear();
  Changes().clear();
  // Each reported change copies `size` bytes from `value`; the attribute type argument is ignored.
  chip::app::SetAttributeChangeObserver([](const chip::app::ConcreteAttributePath& path, uint8_t, uint16_t size,
                                           uint8_t* value) { Changes().push_back({path, {value, value + size}}); });
  chip::app::InitDataModelHandler(storage);
}

chip::Protocols::InteractionModel::Status ReadTlv(const chip::app::ConcreteAttributePath& path, std::vector<uint8_t>& tlv,
                                                  const chip::Access::SubjectDescriptor& subject) {
  uint8_t buffer[512];
  chip::TLV::TLVWriter writer;
  writer.Init(buffer, sizeof buffer);
  // The bytes written are kept even when the status is a failure, so `tlv` may hold a partial or
  // empty encoding.
  const auto status = chip::app::ReadAttribute(subject, path, writer);
  tlv.assign(buffer, buffer + writer.GetLengthWritten());
  return status;
}

std::vector<uint64_t> UnsignedList(const std::vector<uint8_t>& tlv) {
  std::vector<uint64_t> items;
  chip::TLV::TLVReader reader;
  reader.Init(tlv.data(), tlv.size());
  chip::TLV::TLVType outer;
  // Anything that is not a container as its first element gives an empty list.
  if (reader.Next() != CHIP_NO_ERROR || reader.EnterContainer(outer) != CHIP_NO_ERROR) return items;
  // Reading stops at the first Next error, which includes the end of the container. Elements that
  // do not read as an unsigned integer are skipped silently.
  while (reader.Next() == CHIP_NO_ERROR) {
    uint64_t value = 0;
    if (reader.Get(value) == CHIP_NO_ERROR) items.push_back(value);
  }
  return items;
}

}  // namespace chip_app_test
