// Reading and writing the attribute table's values, and what a change sets off.
#include <app/util/attribute-storage.h>
#include <lib/support/logging/CHIPLogging.h>

#include <cstring>

#include "attribute_storage_internal.h"

using chip::Protocols::InteractionModel::Status;
using namespace chip;
using namespace chip::app::storage;

// Weak: the Matter service defines it; before it exists the image links without one.
extern void MatterPostAttributeChangeCallback(const chip::app::ConcreteAttributePath& attributePath, uint8_t type,
                                              uint16_t size, uint8_t* value) __attribute__((weak));

namespace chip {
namespace app {
namespace {
// The one observer told of each changed value; setting another replaces it, and null turns it off.
AttributeChangeObserver gObserver = nullptr;
}  // namespace

void SetAttributeChangeObserver(AttributeChangeObserver observer) { gObserver = observer; }

}  // namespace app
}  // namespace chip

// Copies the attribute's whole slot, so the buffer must hold metadata.size bytes even for a
// shorter string. A missing path keeps Locate's status, and an EXT attribute gives
// UnsupportedRead.
Status emberAfReadAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute, uint8_t* dataPtr,
                            uint16_t readLength) {
  AttributeLocation location;
  const Status found = Locate(endpoint, cluster, attribute, location);
  if (found != Status::Success) return found;
  if (location.data == nullptr) return Status::UnsupportedRead;
  if (dataPtr == nullptr || readLength < location.metadata->size) return Status::ResourceExhausted;
  std::memcpy(dataPtr, location.data, location.metadata->size);
  return Status::Success;
}

// When the new value's bytes equal the stored ones, nothing is written and no version is bumped.
// Otherwise the order is: store, bump the data version, persist if non-volatile, then call the
// cluster's attributeChanged, the post-change callback and the observer, each seeing the stored
// bytes.
Status emberAfWriteAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute, uint8_t* dataPtr,
                             EmberAfAttributeType dataType) {
  AttributeLocation location;
  const Status found = Locate(endpoint, cluster, attribute, location);
  if (found != Status::Success) return found;
  const EmberAfAttributeMetadata& metadata = *location.metadata;
  if (location.data == nullptr) return Status::UnsupportedWrite;
  if (dataPtr == nullptr || dataType != metadata.attributeType) return Status::InvalidDataType;
  // A string's bytes past its length are never read: its prefix is checked first.
  const Status valid = CheckValue(metadata, dataPtr);
  if (valid != Status::Success) return valid;

  const uint16_t length = ValueLength(metadata, dataPtr);
  // Comparing only ValueLength bytes ignores whatever lies past a string's text in either buffer.
  if (length == ValueLength(metadata, location.data) && std::memcmp(location.data, dataPtr, length) == 0) {
    return Status::Success;
  }
  // Clearing the slot first keeps a shorter string from leaving the old text's tail behind it.
  std::memset(location.data, 0, metadata.size);
  std::memcpy(location.data, dataPtr, length);
  ++*location.version;

  const app::ConcreteAttributePath path(endpoint, cluster, attribute);
  if (metadata.IsNonVolatile()) Persist(path, location);
  const EmberAfCluster& owner = *location.cluster;
  if ((owner.mask & CLUSTER_MASK_ATTRIBUTE_CHANGED_FUNCTION) && owner.functions != nullptr &&
      owner.functions->attributeChanged != nullptr) {
    owner.functions->attributeChanged(path);
  }
  // With the weak declaration, the function's address is null when no definition is linked, so the
  // call is skipped.
  if (MatterPostAttributeChangeCallback != nullptr) {
    MatterPostAttributeChangeCallback(path, metadata.attributeType, metadata.size, location.data);
  }
  if (app::gObserver != nullptr) app::gObserver(path, metadata.attributeType, metadata.size, location.data);
  return Status::Success;
}
