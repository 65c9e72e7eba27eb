// The data model's start and stop, and NV attributes in the server's persistent storage.
#include <app/util/attribute-storage.h>
#include <lib/support/DefaultStorageKeyAllocator.h>
#include <lib/support/logging/CHIPLogging.h>
#include <zap-generated/PluginApplicationCallbacks.h>

#include <cstring>

#include "attribute_storage_internal.h"

using chip::Protocols::InteractionModel::Status;

namespace chip {
namespace app {
namespace storage {
namespace {

// Storage set by SetStorage. While it is null, Persist and LoadPersisted do nothing.
PersistentStorageDelegate* gStorage = nullptr;

// The key holds endpoint, cluster and attribute in hex. For example, endpoint 1, cluster 0x6 and
// attribute 0 give "g/a/1/6/0".
StorageKeyName AttributeKey(const ConcreteAttributePath& path) {
  return StorageKeyName::Formatted("g/a/%x/%x/%x", path.mEndpointId, static_cast<unsigned>(path.mClusterId),
                                   static_cast<unsigned>(path.mAttributeId));
}

// Walks every configured endpoint, each cluster of its type, and each attribute of that cluster.
// It calls visit with the attribute's concrete path and its metadata.
template <typename Visit>
void ForEachTableAttribute(Visit&& visit) {
  uint16_t count = 0;
  const ConfiguredEndpoint* endpoints = Endpoints(count);
  for (uint16_t e = 0; e < count; ++e) {
    const EmberAfEndpointType& type = *endpoints[e].fixed->endpointType;
    for (uint8_t c = 0; c < type.clusterCount; ++c) {
      for (uint16_t a = 0; a < type.cluster[c].attributeCount; ++a) {
        visit(ConcreteAttributePath(endpoints[e].fixed->endpoint, type.cluster[c].clusterId,
                                    type.cluster[c].attributes[a].attributeId),
              type.cluster[c].attributes[a]);
      }
    }
  }
}

// Flag 0 calls for every cluster. Otherwise a cluster is called only when its mask has a bit of
// flag and it has a functions table, so callers may dereference functions.
template <typename Call>
void ForEachCluster(EmberAfClusterMask flag, Call&& call) {
  uint16_t count = 0;
  const ConfiguredEndpoint* endpoints = Endpoints(count);
  for (uint16_t e = 0; e < count; ++e) {
    const EmberAfEndpointType& type = *endpoints[e].fixed->endpointType;
    for (uint8_t c = 0; c < type.clusterCount; ++c) {
      const EmberAfCluster& cluster = type.cluster[c];
      if (flag == 0 || ((cluster.mask & flag) && cluster.functions != nullptr)) {
        call(endpoints[e].fixed->endpoint, cluster);
      }
    }
  }
}

}  // namespace

PersistentStorageDelegate* Storage() { return gStorage; }
void SetStorage(PersistentStorageDelegate* storage) { gStorage = storage; }

void Persist(const ConcreteAttributePath& path, const AttributeLocation& location) {
  if (gStorage == nullptr) return;
  const StorageKeyName key = AttributeKey(path);
  // Only the value's own length is stored, which can be less than metadata.size. A failed store is
  // logged, and the value in memory stays.
  const uint16_t length = ValueLength(*location.metadata, location.data);
  const CHIP_ERROR error = gStorage->SyncSetKeyValue(key.KeyName(), location.data, length);
  if (error != CHIP_NO_ERROR) {
    ChipLogError(Zcl, "Failed to store attribute 0x%04X_%04X of cluster 0x%04X_%04X: %" CHIP_ERROR_FORMAT,
                 MeiPrefix(path.mAttributeId), MeiSuffix(path.mAttributeId), MeiPrefix(path.mClusterId),
                 MeiSuffix(path.mClusterId), static_cast<unsigned long>(error.AsInteger()));
  }
}

void LoadPersisted() {
  if (gStorage == nullptr) return;
  ForEachTableAttribute([](const ConcreteAttributePath& path, const EmberAfAttributeMetadata& metadata) {
    // Only non-volatile attributes that live in the attribute table are loaded. External ones are
    // not held there.
    if (!metadata.IsNonVolatile() || metadata.IsExternal()) return;
    AttributeLocation location;
    if (Locate(path.mEndpointId, path.mClusterId, path.mAttributeId, location) != Status::Success) return;
    // Read into a scratch copy: a value that is not whole or not valid for the attribute (a
    // damaged or older store) must not replace the default.
    uint8_t value[kGeneratedAttributeTableSize] = {};
    // The size goes in as the slot's capacity and comes back as the stored length.
    uint16_t size = metadata.size;
    const StorageKeyName key = AttributeKey(path);
    const CHIP_ERROR error = gStorage->SyncGetKeyValue(key.KeyName(), value, size);
    // A missing key is the normal case for a value never written, so the default stays without a
    // log.
    if (error == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND) return;
    if (error != CHIP_NO_ERROR || size == 0 || ValueLength(metadata, value) != size ||
        CheckValue(metadata, value) != Status::Success) {
      ChipLogError(Zcl, "Stored attribute 0x%04X_%04X of cluster 0x%04X_%04X is not valid; the default stays",
                   MeiPrefix(path.mAttributeId), MeiSuffix(path.mAttributeId), MeiPrefix(path.mClusterId),
                   MeiSuffix(path.mClusterId));
      return;
    }
    // The whole slot is cleared first, so a stored value shorter than the slot leaves no default
    // bytes behind it.
    std::memset(location.data, 0, metadata.size);
    std::memcpy(location.data, value, size);
  });
}

}  // namespace storage

// The order matters. Endpoints are configured before the stored values load, and those values are
// in place before plugins and cluster init functions run.
void InitDataModelHandler(PersistentStorageDelegate* storage) {
  storage::SetStorage(storage);
  emberAfEndpointConfigure();
  storage::LoadPersisted();
  MatterPluginsInit();
  storage::ForEachCluster(CLUSTER_MASK_INIT_FUNCTION, [](EndpointId endpoint, const EmberAfCluster& cluster) {
    if (cluster.functions->init != nullptr) cluster.functions->init(endpoint);
  });
  // Flag 0 reaches every cluster, so each one gets emberAfClusterInitCallback after the cluster
  // init functions have run.
  storage::ForEachCluster(0, [](EndpointId endpoint, const EmberAfCluster& cluster) {
    emberAfClusterInitCallback(endpoint, cluster.clusterId);
  });
}

void ShutdownDataModelHandler() {
  // Only clusters whose mask asks for shutdown and that have a functions table are visited. A null
  // shutdown entry is skipped.
  storage::ForEachCluster(CLUSTER_MASK_SHUTDOWN_FUNCTION, [](EndpointId endpoint, const EmberAfCluster& cluster) {
    if (cluster.functions->shutdown != nullptr) cluster.functions->shutdown(endpoint);
  });
}

}  // namespace app
}  // namespace chip
