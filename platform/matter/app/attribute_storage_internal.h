#pragma once
// What the engine's files share: where each configured endpoint's attributes sit and the helpers
// that read the table's byte forms.
#include <app/util/attribute-storage.h>
#include <zap-generated/endpoint_config.h>

namespace chip {
namespace app {
namespace storage {

struct ConfiguredEndpoint {
  const EmberAfFixedEndpoint* fixed;
  uint16_t tableOffset;    // of its first cluster's attributes in the table
  uint16_t versionOffset;  // of its first cluster's data version
};

struct AttributeLocation {
  const ConfiguredEndpoint* endpoint = nullptr;
  const EmberAfCluster* cluster = nullptr;
  const EmberAfAttributeMetadata* metadata = nullptr;
  DataVersion* version = nullptr;
  uint8_t* data = nullptr;  // null for an EXT attribute
};

// Finds the attribute; the status says which part of the path does not exist.
Protocols::InteractionModel::Status Locate(EndpointId endpoint, ClusterId cluster, AttributeId attribute,
                                           AttributeLocation& location);
const ConfiguredEndpoint* Endpoints(uint16_t& count);

bool IsStringType(EmberAfAttributeType type);
bool IsLongStringType(EmberAfAttributeType type);
bool IsCharStringType(EmberAfAttributeType type);
bool IsSignedType(EmberAfAttributeType type);
// The length a string's prefix gives (0xFF / 0xFFFF: null), from the table's bytes.
uint16_t StringLength(const EmberAfAttributeMetadata& metadata, const uint8_t* data);
// A number or boolean of `size` bytes, little-endian, widened (signed types sign-extended).
uint64_t ReadUnsigned(const uint8_t* data, uint16_t size);
int64_t ReadSigned(const uint8_t* data, uint16_t size);
void WriteUnsigned(uint8_t* data, uint16_t size, uint64_t value);
// The null encoding of the attribute's type: all ones (unsigned, boolean), the lowest value
// (signed).
bool IsNullValue(const EmberAfAttributeMetadata& metadata, const uint8_t* data);
// Whether the table's bytes are a valid value of the attribute (bounds, null, string room):
// what a write and a stored value must pass.
Protocols::InteractionModel::Status CheckValue(const EmberAfAttributeMetadata& metadata, const uint8_t* data);
// The bytes a value of the attribute occupies in the table (a string's prefix and text).
uint16_t ValueLength(const EmberAfAttributeMetadata& metadata, const uint8_t* data);

// The persistent storage for NV attributes, or null.
PersistentStorageDelegate* Storage();
void SetStorage(PersistentStorageDelegate* storage);
// Stores an NV attribute's current value; failures are logged.
void Persist(const ConcreteAttributePath& path, const AttributeLocation& location);
// Loads every NV attribute that is stored and valid.
void LoadPersisted();

}  // namespace storage
}  // namespace app
}  // namespace chip
