#pragma once
// The data model engine: the endpoints, their clusters and the attribute table in RAM, built
// from the generated endpoint configuration (zap-generated/endpoint_config.h). Attributes flagged
// NV are kept in the server's persistent storage under "g/a/<endpoint>/<cluster>/<attribute>"
// (hex) and loaded at start; attributes flagged EXT live in their cluster's code
// (AttributeAccessInterface) and have no place in the table.
//
// Matter thread with the stack lock held, except where a function says otherwise.
#include <cstddef>  // before the storage interface, which uses size_t

#include <app-common/zap-generated/attribute-type.h>
#include <app/ConcreteAttributePath.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <lib/core/DataModelTypes.h>
#include <lib/support/Span.h>
#include <protocols/interaction_model/StatusCode.h>

#include <cstddef>
#include <cstdint>

using EmberAfAttributeMask = uint8_t;
using EmberAfClusterMask = uint8_t;

// Attribute flags.
constexpr EmberAfAttributeMask ATTRIBUTE_MASK_WRITABLE = 0x01;
constexpr EmberAfAttributeMask ATTRIBUTE_MASK_NONVOLATILE = 0x02;
constexpr EmberAfAttributeMask ATTRIBUTE_MASK_MIN_MAX = 0x04;
constexpr EmberAfAttributeMask ATTRIBUTE_MASK_EXTERNAL_STORAGE = 0x10;
constexpr EmberAfAttributeMask ATTRIBUTE_MASK_SINGLETON = 0x20;
constexpr EmberAfAttributeMask ATTRIBUTE_MASK_NULLABLE = 0x40;

// Cluster flags.
constexpr EmberAfClusterMask CLUSTER_MASK_INIT_FUNCTION = 0x01;
constexpr EmberAfClusterMask CLUSTER_MASK_ATTRIBUTE_CHANGED_FUNCTION = 0x02;
constexpr EmberAfClusterMask CLUSTER_MASK_SHUTDOWN_FUNCTION = 0x10;
constexpr EmberAfClusterMask CLUSTER_MASK_SERVER = 0x40;

// Ends the generated command lists.
constexpr chip::CommandId kInvalidCommandId = 0xFFFFFFFF;

struct EmberAfAttributeMinMaxValue {
  uint32_t defaultValue;
  int64_t minValue;
  int64_t maxValue;
};

struct EmberAfAttributeMetadata {
  chip::AttributeId attributeId;
  EmberAfAttributeType attributeType;
  // Bytes in the table; a string's includes its length prefix (1 byte, 2 for long strings).
  uint16_t size;
  EmberAfAttributeMask mask;
  // The default of a number or boolean (for MM attributes: minMax->defaultValue); strings start
  // empty.
  uint32_t defaultValue;
  const EmberAfAttributeMinMaxValue* minMax;

  constexpr bool IsWritable() const { return mask & ATTRIBUTE_MASK_WRITABLE; }
  constexpr bool IsNonVolatile() const { return mask & ATTRIBUTE_MASK_NONVOLATILE; }
  constexpr bool HasMinMax() const { return mask & ATTRIBUTE_MASK_MIN_MAX; }
  constexpr bool IsExternal() const { return mask & ATTRIBUTE_MASK_EXTERNAL_STORAGE; }
  constexpr bool IsSingleton() const { return mask & ATTRIBUTE_MASK_SINGLETON; }
  constexpr bool IsNullable() const { return mask & ATTRIBUTE_MASK_NULLABLE; }
  constexpr uint16_t TableSize() const { return IsExternal() ? 0 : size; }
};

struct EmberAfClusterFunctions {
  void (*init)(chip::EndpointId endpoint);
  void (*attributeChanged)(const chip::app::ConcreteAttributePath& path);
  void (*shutdown)(chip::EndpointId endpoint);
};

struct EmberAfCluster {
  chip::ClusterId clusterId;
  const EmberAfAttributeMetadata* attributes;
  uint16_t attributeCount;
  EmberAfClusterMask mask;
  const EmberAfClusterFunctions* functions;
  const chip::CommandId* acceptedCommandList;   // ends with kInvalidCommandId; null: none
  const chip::CommandId* generatedCommandList;  // ends with kInvalidCommandId; null: none
  const chip::EventId* eventList;
  uint16_t eventCount;

  constexpr uint16_t TableSize() const {
    uint16_t total = 0;
    for (uint16_t i = 0; i < attributeCount; ++i) total = static_cast<uint16_t>(total + attributes[i].TableSize());
    return total;
  }
};

struct EmberAfDeviceType {
  chip::DeviceTypeId deviceId;
  uint8_t deviceVersion;
};

struct EmberAfEndpointType {
  const EmberAfCluster* cluster;
  uint8_t clusterCount;

  constexpr uint16_t TableSize() const {
    uint16_t total = 0;
    for (uint8_t i = 0; i < clusterCount; ++i) total = static_cast<uint16_t>(total + cluster[i].TableSize());
    return total;
  }
};

struct EmberAfFixedEndpoint {
  chip::EndpointId endpoint;
  const EmberAfEndpointType* endpointType;
  const EmberAfDeviceType* deviceTypes;
  uint8_t deviceTypeCount;
  chip::EndpointId parentEndpoint;  // kInvalidEndpointId: none
};

// Installs the generated fixed endpoints: the attribute table holds every default and each
// cluster instance gets a random data version (zero when the random source fails). Loads
// nothing and calls no cluster code; see InitDataModelHandler.
void emberAfEndpointConfigure();

uint16_t emberAfEndpointCount();
// kInvalidEndpointId past the end.
chip::EndpointId emberAfEndpointFromIndex(uint16_t index);
// 0xFFFF for an endpoint that is not configured.
uint16_t emberAfIndexFromEndpoint(chip::EndpointId endpoint);
const EmberAfFixedEndpoint* emberAfFindEndpoint(chip::EndpointId endpoint);
const EmberAfCluster* emberAfFindServerCluster(chip::EndpointId endpoint, chip::ClusterId cluster);
bool emberAfContainsServer(chip::EndpointId endpoint, chip::ClusterId cluster);
const EmberAfAttributeMetadata* emberAfLocateAttributeMetadata(chip::EndpointId endpoint, chip::ClusterId cluster,
                                                               chip::AttributeId attribute);
bool emberAfClusterAcceptsCommand(const EmberAfCluster& cluster, chip::CommandId command);

// The cluster instance's data version, or nullptr for a path that is not configured. It grows by
// one with every change of one of the cluster's table attributes.
chip::DataVersion* emberAfDataVersionStorage(const chip::app::ConcreteClusterPath& path);

// Copies the attribute's bytes (its whole table size, strings with their prefix). Unsupported-
// Endpoint/Cluster/Attribute for a path that does not exist, UnsupportedRead for an attribute
// outside the table (EXT), ResourceExhausted when `readLength` is below its size.
chip::Protocols::InteractionModel::Status emberAfReadAttribute(chip::EndpointId endpoint, chip::ClusterId cluster,
                                                               chip::AttributeId attribute, uint8_t* dataPtr,
                                                               uint16_t readLength);

// Writes the attribute from `dataPtr` (the table's form, `dataType` the attribute's type code):
// InvalidDataType for another type, ConstraintError for a value outside its minimum and maximum
// (null, all ones, passes a nullable attribute), for a null in an attribute that is not nullable
// (booleans) and for a string longer than its room; UnsupportedWrite for an EXT attribute. A
// change is stored (and persisted for NV), bumps the data version, and runs the cluster's
// attribute-changed function, then MatterPostAttributeChangeCallback. Writing the value that is
// there already changes nothing and calls nothing. The writable flag is for controllers and is
// not checked here.
chip::Protocols::InteractionModel::Status emberAfWriteAttribute(chip::EndpointId endpoint, chip::ClusterId cluster,
                                                                chip::AttributeId attribute, uint8_t* dataPtr,
                                                                EmberAfAttributeType dataType);

// The generated per-cluster init callbacks (cluster-init-callback); called for every configured
// cluster at start.
void emberAfClusterInitCallback(chip::EndpointId endpoint, chip::ClusterId clusterId);

// The application's hook after every attribute change, whatever its cause, with the attribute's
// type code and its new bytes (the table's form). The Matter service defines it; the engine
// refers to it weakly, so until one does, changes are reported to nobody.
void MatterPostAttributeChangeCallback(const chip::app::ConcreteAttributePath& attributePath, uint8_t type,
                                       uint16_t size, uint8_t* value);

namespace chip {
namespace app {

// The data model's start: configures the endpoints, loads every NV attribute from `storage`
// (the table default where none is stored or the stored one is not valid), runs the clusters'
// init functions and emberAfClusterInitCallback. `storage` stays in use for NV writes; null keeps
// NV attributes in RAM only.
void InitDataModelHandler(PersistentStorageDelegate* storage);
// Runs the clusters' shutdown functions (their timers stop).
void ShutdownDataModelHandler();

// Called after every attribute change beside MatterPostAttributeChangeCallback, for a part of
// the system (or a test) that watches the data model; null removes it.
using AttributeChangeObserver = void (*)(const ConcreteAttributePath& path, uint8_t type, uint16_t size, uint8_t* value);
void SetAttributeChangeObserver(AttributeChangeObserver observer);

}  // namespace app
}  // namespace chip
