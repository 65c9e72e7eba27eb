// The endpoints and the attribute table: configuration from the generated tables, and finding
// an attribute's bytes.
#include <app/util/attribute-storage.h>
#include <crypto/CHIPCryptoPAL.h>
#include <zap-generated/endpoint_config.h>

#include <cstring>

#include "attribute_storage_internal.h"

using chip::Protocols::InteractionModel::Status;

namespace chip {
namespace app {
namespace storage {
namespace {

// One entry per generated fixed endpoint, filled in generation order by emberAfEndpointConfigure.
// Every lookup here scans only the first gEndpointCount entries, so nothing is found before
// configuration runs.
ConfiguredEndpoint gEndpoints[kGeneratedFixedEndpointCount];
uint16_t gEndpointCount = 0;
// Holds the values of every non-EXT attribute back to back, ordered by endpoint, then cluster,
// then attribute. Each value takes its metadata.size bytes. A string's slot holds its length
// prefix followed by room for its text.
uint8_t gTable[kGeneratedAttributeTableSize];
// One data version per cluster instance. An endpoint's clusters use consecutive slots starting at
// its versionOffset, so the cluster at index c is gDataVersions[versionOffset + c].
DataVersion gDataVersions[kGeneratedClusterInstanceCount];

// Zeroes the whole slot first, so a string is left with a zero length prefix and a number wider
// than 8 bytes keeps zeros above what WriteUnsigned writes. The default comes from minMax when the
// attribute has bounds and a bounds record, otherwise from defaultValue. For example, a 2-byte
// default of 0x0102 is stored as bytes 02 01.
void SetDefault(const EmberAfAttributeMetadata& metadata, uint8_t* data) {
  std::memset(data, 0, metadata.size);
  if (IsStringType(metadata.attributeType)) return;  // strings start empty
  const uint32_t value = metadata.HasMinMax() && metadata.minMax != nullptr ? metadata.minMax->defaultValue
                                                                            : metadata.defaultValue;
  WriteUnsigned(data, metadata.size, value);
}

}  // namespace

// Hands out the configured array itself, with its count through the out parameter; entries past
// count are not configured.
const ConfiguredEndpoint* Endpoints(uint16_t& count) {
  count = gEndpointCount;
  return gEndpoints;
}

// Walks the endpoints in order. Inside the matching endpoint it advances offset past each skipped
// cluster and each earlier attribute, so the sizes it adds must match those
// emberAfEndpointConfigure used to lay out the table. Only the first entry with the endpoint id,
// and the first cluster with the cluster id, are searched. The status names the first part of the
// path not found; on UnsupportedAttribute, location's endpoint, cluster and version are already
// set.
Status Locate(EndpointId endpoint, ClusterId cluster, AttributeId attribute, AttributeLocation& location) {
  for (uint16_t e = 0; e < gEndpointCount; ++e) {
    const ConfiguredEndpoint& configured = gEndpoints[e];
    if (configured.fixed->endpoint != endpoint) continue;
    const EmberAfEndpointType& type = *configured.fixed->endpointType;
    uint16_t offset = configured.tableOffset;
    for (uint8_t c = 0; c < type.clusterCount; ++c) {
      const EmberAfCluster& candidate = type.cluster[c];
      if (candidate.clusterId != cluster) {
        offset = static_cast<uint16_t>(offset + candidate.TableSize());
        continue;
      }
      location.endpoint = &configured;
      location.cluster = &candidate;
      // The version slot follows the cluster's index in the endpoint type: with versionOffset 3,
      // the cluster at c = 2 uses gDataVersions[5].
      location.version = &gDataVersions[configured.versionOffset + c];
      for (uint16_t a = 0; a < candidate.attributeCount; ++a) {
        const EmberAfAttributeMetadata& metadata = candidate.attributes[a];
        if (metadata.attributeId == attribute) {
          location.metadata = &metadata;
          // EXT attributes have no bytes in the table; a null data pointer is how callers tell
          // them apart.
          location.data = metadata.IsExternal() ? nullptr : &gTable[offset];
          return Status::Success;
        }
        offset = static_cast<uint16_t>(offset + metadata.TableSize());
      }
      return Status::UnsupportedAttribute;
    }
    return Status::UnsupportedCluster;
  }
  return Status::UnsupportedEndpoint;
}

// Treats every type id from octet string to long char string, inclusive, as a string, so it
// depends on those ids being contiguous.
bool IsStringType(EmberAfAttributeType type) {
  return type >= ZCL_OCTET_STRING_ATTRIBUTE_TYPE && type <= ZCL_LONG_CHAR_STRING_ATTRIBUTE_TYPE;
}
bool IsLongStringType(EmberAfAttributeType type) {
  return type == ZCL_LONG_OCTET_STRING_ATTRIBUTE_TYPE || type == ZCL_LONG_CHAR_STRING_ATTRIBUTE_TYPE;
}
bool IsCharStringType(EmberAfAttributeType type) {
  return type == ZCL_CHAR_STRING_ATTRIBUTE_TYPE || type == ZCL_LONG_CHAR_STRING_ATTRIBUTE_TYPE;
}
bool IsSignedType(EmberAfAttributeType type) {
  return type >= ZCL_INT8S_ATTRIBUTE_TYPE && type <= ZCL_INT64S_ATTRIBUTE_TYPE;
}

uint16_t StringLength(const EmberAfAttributeMetadata& metadata, const uint8_t* data) {
  // A long string's two-byte prefix is little-endian: bytes 34 12 give 0x1234.
  if (IsLongStringType(metadata.attributeType)) return static_cast<uint16_t>(data[0] | (data[1] << 8));
  return data[0];
}

// Builds the value from the last byte down, so data[0] ends up least significant. For a size over
// 8 the higher bytes are shifted out; a size of 0 gives 0.
uint64_t ReadUnsigned(const uint8_t* data, uint16_t size) {
  uint64_t value = 0;
  for (uint16_t i = size; i > 0; --i) value = (value << 8) | data[i - 1];
  return value;
}

// Sign-extends by flipping and then subtracting the sign bit. For size 1 and byte FF, sign is
// 0x80, and (0xFF ^ 0x80) - 0x80 wraps to all ones, which is -1; 0x7F stays 127.
int64_t ReadSigned(const uint8_t* data, uint16_t size) {
  const uint64_t raw = ReadUnsigned(data, size);
  if (size >= 8) return static_cast<int64_t>(raw);
  const unsigned bits = size * 8u;
  const uint64_t sign = uint64_t{1} << (bits - 1);
  return static_cast<int64_t>((raw ^ sign) - sign);
}

// Writes little-endian and at most 8 bytes; any bytes of data past the eighth are left as they
// are.
void WriteUnsigned(uint8_t* data, uint16_t size, uint64_t value) {
  for (uint16_t i = 0; i < size && i < 8; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A string is null when its prefix is all ones. A number can be null only for sizes 1 through 8:
// all ones when unsigned, the lowest value when signed. For a 2-byte signed type, ones is 0xFFFF
// and null is 0x8000.
bool IsNullValue(const EmberAfAttributeMetadata& metadata, const uint8_t* data) {
  if (IsStringType(metadata.attributeType)) {
    return StringLength(metadata, data) == (IsLongStringType(metadata.attributeType) ? 0xFFFF : 0xFF);
  }
  if (metadata.size == 0 || metadata.size > 8) return false;
  const uint64_t raw = ReadUnsigned(data, metadata.size);
  const uint64_t ones = metadata.size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (metadata.size * 8)) - 1;
  if (IsSignedType(metadata.attributeType)) return raw == ((ones >> 1) + 1);  // the lowest value
  return raw == ones;
}

// Non-strings always take their full size. A string takes its prefix plus its length, and a null
// string only its prefix: a char string holding three characters takes 4 bytes, a null long string
// 2.
uint16_t ValueLength(const EmberAfAttributeMetadata& metadata, const uint8_t* data) {
  if (!IsStringType(metadata.attributeType)) return metadata.size;
  const uint16_t prefix = IsLongStringType(metadata.attributeType) ? 2 : 1;
  if (IsNullValue(metadata, data)) return prefix;
  return static_cast<uint16_t>(prefix + StringLength(metadata, data));
}

// Checks in this order: strings by nullability and room; then a nullable null number passes before
// anything else; then booleans above 1 fail; then bounds, read signed or unsigned by type. A
// non-nullable number whose bytes are the null encoding is checked like any other value.
Status CheckValue(const EmberAfAttributeMetadata& metadata, const uint8_t* data) {
  const bool null = IsNullValue(metadata, data);
  if (IsStringType(metadata.attributeType)) {
    if (null) return metadata.IsNullable() ? Status::Success : Status::ConstraintError;
    const uint16_t prefix = IsLongStringType(metadata.attributeType) ? 2 : 1;
    // The text must fit the slot after its prefix, so a char string of size 17 allows at most 16
    // characters.
    return StringLength(metadata, data) <= metadata.size - prefix ? Status::Success : Status::ConstraintError;
  }
  if (null && metadata.IsNullable()) return Status::Success;
  if (metadata.attributeType == ZCL_BOOLEAN_ATTRIBUTE_TYPE && data[0] > 1) return Status::ConstraintError;
  if (metadata.HasMinMax() && metadata.minMax != nullptr) {
    if (IsSignedType(metadata.attributeType)) {
      const int64_t value = ReadSigned(data, metadata.size);
      if (value < metadata.minMax->minValue || value > metadata.minMax->maxValue) return Status::ConstraintError;
    } else {
      const uint64_t value = ReadUnsigned(data, metadata.size);
      if (value < static_cast<uint64_t>(metadata.minMax->minValue) ||
          value > static_cast<uint64_t>(metadata.minMax->maxValue)) {
        return Status::ConstraintError;
      }
    }
  }
  return Status::Success;
}

}  // namespace storage
}  // namespace app
}  // namespace chip

using namespace chip;
using namespace chip::app::storage;

// Must run before any lookup here. It resets gEndpointCount, so a second call rebuilds every entry
// and returns each value to its default. For each endpoint it records where its attributes and
// data versions begin, and writes defaults only for non-EXT attributes, advancing the table offset
// by their sizes. The version offset advances by the endpoint's cluster count, so an endpoint with
// 2 clusters at versionOffset 0 leaves the next one at 2.
void emberAfEndpointConfigure() {
  uint16_t tableOffset = 0;
  uint16_t versionOffset = 0;
  gEndpointCount = 0;
  for (const EmberAfFixedEndpoint& fixed : kGeneratedFixedEndpoints) {
    gEndpoints[gEndpointCount++] = {&fixed, tableOffset, versionOffset};
    const EmberAfEndpointType& type = *fixed.endpointType;
    for (uint8_t c = 0; c < type.clusterCount; ++c) {
      const EmberAfCluster& cluster = type.cluster[c];
      for (uint16_t a = 0; a < cluster.attributeCount; ++a) {
        const EmberAfAttributeMetadata& metadata = cluster.attributes[a];
        if (metadata.IsExternal()) continue;
        SetDefault(metadata, &gTable[tableOffset]);
        tableOffset = static_cast<uint16_t>(tableOffset + metadata.size);
      }
    }
    versionOffset = static_cast<uint16_t>(versionOffset + type.clusterCount);
  }
  // Data versions start from random bytes; if the random generator fails, they all start at zero
  // instead.
  if (Crypto::DRBG_get_bytes(reinterpret_cast<uint8_t*>(gDataVersions), sizeof(gDataVersions)) != CHIP_NO_ERROR) {
    std::memset(gDataVersions, 0, sizeof(gDataVersions));
  }
}

uint16_t emberAfEndpointCount() { return gEndpointCount; }

EndpointId emberAfEndpointFromIndex(uint16_t index) {
  // An out-of-range index gives kInvalidEndpointId rather than reading past the configured
  // entries.
  return index < gEndpointCount ? gEndpoints[index].fixed->endpoint : kInvalidEndpointId;
}

uint16_t emberAfIndexFromEndpoint(EndpointId endpoint) {
  for (uint16_t i = 0; i < gEndpointCount; ++i) {
    if (gEndpoints[i].fixed->endpoint == endpoint) return i;
  }
  // 0xFFFF means the endpoint is not configured; emberAfFindEndpoint tests for exactly this value.
  return 0xFFFF;
}

const EmberAfFixedEndpoint* emberAfFindEndpoint(EndpointId endpoint) {
  const uint16_t index = emberAfIndexFromEndpoint(endpoint);
  return index == 0xFFFF ? nullptr : gEndpoints[index].fixed;
}

// Only a cluster whose mask has the server bit counts; a client-only instance with the same id is
// skipped.
const EmberAfCluster* emberAfFindServerCluster(EndpointId endpoint, ClusterId cluster) {
  const EmberAfFixedEndpoint* fixed = emberAfFindEndpoint(endpoint);
  if (fixed == nullptr) return nullptr;
  for (uint8_t c = 0; c < fixed->endpointType->clusterCount; ++c) {
    const EmberAfCluster& candidate = fixed->endpointType->cluster[c];
    if (candidate.clusterId == cluster && (candidate.mask & CLUSTER_MASK_SERVER)) return &candidate;
  }
  return nullptr;
}

bool emberAfContainsServer(EndpointId endpoint, ClusterId cluster) {
  return emberAfFindServerCluster(endpoint, cluster) != nullptr;
}

const EmberAfAttributeMetadata* emberAfLocateAttributeMetadata(EndpointId endpoint, ClusterId cluster,
                                                               AttributeId attribute) {
  AttributeLocation location;
  // Any failing status becomes null, so the caller cannot tell which part of the path was missing.
  // An EXT attribute still yields its metadata.
  return Locate(endpoint, cluster, attribute, location) == Protocols::InteractionModel::Status::Success
             ? location.metadata
             : nullptr;
}

bool emberAfClusterAcceptsCommand(const EmberAfCluster& cluster, CommandId command) {
  // A null list means the cluster accepts no commands; otherwise the list ends at
  // kInvalidCommandId.
  if (cluster.acceptedCommandList == nullptr) return false;
  for (const CommandId* id = cluster.acceptedCommandList; *id != kInvalidCommandId; ++id) {
    if (*id == command) return true;
  }
  return false;
}

// Matches any cluster with the id, server or not. It uses the same versionOffset + c index as
// Locate, so both return the same slot for a cluster.
DataVersion* emberAfDataVersionStorage(const app::ConcreteClusterPath& path) {
  const EmberAfFixedEndpoint* fixed = emberAfFindEndpoint(path.mEndpointId);
  if (fixed == nullptr) return nullptr;
  const ConfiguredEndpoint& configured = gEndpoints[emberAfIndexFromEndpoint(path.mEndpointId)];
  for (uint8_t c = 0; c < fixed->endpointType->clusterCount; ++c) {
    if (fixed->endpointType->cluster[c].clusterId == path.mClusterId) return &gDataVersions[configured.versionOffset + c];
  }
  return nullptr;
}
