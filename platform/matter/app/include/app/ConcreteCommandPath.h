/*
 * Names one command of one endpoint's cluster by adding a command id to the cluster path. Two
 * paths compare equal only when endpoint, cluster and command all match, and a default-built path
 * is all zeros.
 */
#pragma once
// A command of an endpoint's cluster.
#include <app/ConcreteAttributePath.h>

namespace chip {
namespace app {

struct ConcreteCommandPath : ConcreteClusterPath {
  constexpr ConcreteCommandPath() = default;
  constexpr ConcreteCommandPath(EndpointId endpoint, ClusterId cluster, CommandId command)
      : ConcreteClusterPath(endpoint, cluster), mCommandId(command) {}
  constexpr bool operator==(const ConcreteCommandPath& other) const {
    return ConcreteClusterPath::operator==(other) && mCommandId == other.mCommandId;
  }

  CommandId mCommandId = 0;
};

}  // namespace app
}  // namespace chip
