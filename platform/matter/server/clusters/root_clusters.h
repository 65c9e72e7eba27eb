// What the root node's cluster servers share: decoding a command's fields and answering with a
// response whose fields a lambda writes.
#pragma once

#include <app/AttributeAccessInterface.h>
#include <app/CommandHandler.h>
#include <app/ConcreteCommandPath.h>
#include <app/data-model/Decode.h>
#include <credentials/FabricTable.h>
#include <lib/core/TLV.h>
#include <protocols/interaction_model/StatusCode.h>
#include <zap-generated/ClusterDispatch.h>

namespace chip {
namespace app {
namespace Clusters {

using Protocols::InteractionModel::Status;

// Reads the command's fields with field(tag, reader); a decoding error is answered (InvalidCommand)
// and gives false.
template <typename F>
bool DecodeCommandFields(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader, F&& field) {
  const CHIP_ERROR error = DataModel::DecodeStructFields(reader, field);
  if (error != CHIP_NO_ERROR) {
    DispatchFailed(handler, path, error);
    return false;
  }
  return true;
}

// One object per process, made with new on first use (the image keeps no guarded static).
template <typename T>
T& MadeOnFirstUse() {
  static T* instance = nullptr;
  if (instance == nullptr) instance = new T();
  return *instance;
}

// Whether the fields named by `seen` bits all arrived.
inline bool HasFields(uint32_t seen, uint32_t required) { return (seen & required) == required; }

// Each cluster's command handler (registered with the generated dispatch), and the attribute
// readers of the clusters with EXT attributes.
#define ROOT_NODE_CLUSTER(Cluster) \
  namespace Cluster {              \
  void HandleCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader); \
  }
ROOT_NODE_CLUSTER(GeneralCommissioning)
ROOT_NODE_CLUSTER(GeneralDiagnostics)
ROOT_NODE_CLUSTER(AdministratorCommissioning)
ROOT_NODE_CLUSTER(OperationalCredentials)
ROOT_NODE_CLUSTER(GroupKeyManagement)
#undef ROOT_NODE_CLUSTER
namespace GeneralCommissioning {
AttributeAccessInterface& AttributeAccess();
}
namespace AdministratorCommissioning {
AttributeAccessInterface& AttributeAccess();
}
namespace OperationalCredentials {
AttributeAccessInterface& AttributeAccess();
}
namespace GroupKeyManagement {
FabricTable::Delegate& FabricDelegate();
}

}  // namespace Clusters
}  // namespace app
}  // namespace chip
