#pragma once
// One concrete path of the data model: an endpoint's cluster, and an attribute of it.
#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {

struct ConcreteClusterPath {
  constexpr ConcreteClusterPath() = default;
  constexpr ConcreteClusterPath(EndpointId endpoint, ClusterId cluster) : mEndpointId(endpoint), mClusterId(cluster) {}
  constexpr bool operator==(const ConcreteClusterPath& other) const {
    return mEndpointId == other.mEndpointId && mClusterId == other.mClusterId;
  }

  EndpointId mEndpointId = 0;
  ClusterId mClusterId = 0;
};

struct ConcreteAttributePath : ConcreteClusterPath {
  constexpr ConcreteAttributePath() = default;
  constexpr ConcreteAttributePath(EndpointId endpoint, ClusterId cluster, AttributeId attribute)
      : ConcreteClusterPath(endpoint, cluster), mAttributeId(attribute) {}
  constexpr bool operator==(const ConcreteAttributePath& other) const {
    return ConcreteClusterPath::operator==(other) && mAttributeId == other.mAttributeId;
  }

  AttributeId mAttributeId = 0;
};

// The SDK names the read and write forms apart; here they are the same path.
using ConcreteReadAttributePath = ConcreteAttributePath;
using ConcreteDataAttributePath = ConcreteAttributePath;

}  // namespace app
}  // namespace chip
