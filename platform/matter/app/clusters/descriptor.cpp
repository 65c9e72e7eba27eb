// The Descriptor cluster's attributes, from the endpoint tables: device types, server and client
// clusters, and the endpoints an endpoint is made of (the root node: every other endpoint).
#include <app/AttributeAccessInterface.h>
#include <app-common/zap-generated/callback.h>
#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <app/util/attribute-storage.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Descriptor {
namespace {

// Value the ClusterRevision read returns, encoded as a uint16_t.
constexpr uint16_t kRevision = 2;

// One DeviceTypeList entry, written as a TLV structure with the device type at context tag 0 and
// its revision at tag 1; EndContainer must be given the outer type that StartContainer filled in,
// or the writer is left inside the structure.
struct DeviceTypeStruct {
  DeviceTypeId deviceType;
  uint16_t revision;
  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), deviceType));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), revision));
    return writer.EndContainer(outer);
  }
};

class DescriptorAttrAccess final : public AttributeAccessInterface {
 public:
  constexpr DescriptorAttrAccess() : AttributeAccessInterface(kInvalidEndpointId, Descriptor::Id) {}

  CHIP_ERROR Read(const ConcreteReadAttributePath& path, AttributeValueEncoder& encoder) override {
    const EmberAfFixedEndpoint* endpoint = emberAfFindEndpoint(path.mEndpointId);
    // An endpoint missing from the endpoint table gets UnsupportedEndpoint before any attribute is
    // looked at.
    if (endpoint == nullptr) return CHIP_IM_GLOBAL_STATUS(UnsupportedEndpoint);
    switch (path.mAttributeId) {
      case Attributes::DeviceTypeList::Id:
        return encoder.EncodeList([endpoint](const auto& list) -> CHIP_ERROR {
          for (uint8_t i = 0; i < endpoint->deviceTypeCount; ++i) {
            ReturnErrorOnFailure(list.Encode(
                DeviceTypeStruct{endpoint->deviceTypes[i].deviceId, endpoint->deviceTypes[i].deviceVersion}));
          }
          return CHIP_NO_ERROR;
        });
      case Attributes::ServerList::Id:
        return encoder.EncodeList([endpoint](const auto& list) -> CHIP_ERROR {
          // Only clusters whose mask has the server bit are listed; client entries of the same
          // endpoint type are skipped, and ClientList below is always empty whatever the table
          // holds.
          for (uint8_t i = 0; i < endpoint->endpointType->clusterCount; ++i) {
            const EmberAfCluster& cluster = endpoint->endpointType->cluster[i];
            if (cluster.mask & CLUSTER_MASK_SERVER) ReturnErrorOnFailure(list.Encode(cluster.clusterId));
          }
          return CHIP_NO_ERROR;
        });
      case Attributes::ClientList::Id:
        return encoder.EncodeEmptyList();
      case Attributes::PartsList::Id:
        return encoder.EncodeList([endpoint](const auto& list) -> CHIP_ERROR {
          // Walks every endpoint index: the root (endpoint 0) lists every other endpoint, any
          // other endpoint lists those whose parentEndpoint is itself. With endpoints 0, 1 and 2
          // where 2's parent is 1, the root gives [1, 2], endpoint 1 gives [2] and endpoint 2
          // gives []; part is only dereferenced on the non-root branch.
          for (uint16_t i = 0; i < emberAfEndpointCount(); ++i) {
            const EndpointId other = emberAfEndpointFromIndex(i);
            const EmberAfFixedEndpoint* part = emberAfFindEndpoint(other);
            const bool isPart = endpoint->endpoint == 0 ? other != 0 : part->parentEndpoint == endpoint->endpoint;
            if (isPart) ReturnErrorOnFailure(list.Encode(other));
          }
          return CHIP_NO_ERROR;
        });
      case Attributes::FeatureMap::Id:
        return encoder.Encode(uint32_t{0});
      case Attributes::ClusterRevision::Id:
        return encoder.Encode(kRevision);
      // Success with nothing encoded leaves the other attributes to the ordinary attribute
      // storage.
      default:
        return CHIP_NO_ERROR;
    }
  }
};

// The registry keeps a pointer to this object, so it has static lifetime.
DescriptorAttrAccess gAttrAccess;

}  // namespace
}  // namespace Descriptor
}  // namespace Clusters
}  // namespace app
}  // namespace chip

void MatterDescriptorPluginServerInitCallback() {
  chip::app::AttributeAccessInterfaceRegistry::Instance().Register(&chip::app::Clusters::Descriptor::gAttrAccess);
}
