// Invoking a command in process: the path is checked against the endpoint tables, then the
// generated dispatch decodes the fields and calls the cluster's server.
#include <app/InteractionModel.h>
#include <app/util/attribute-storage.h>
#include <lib/support/logging/CHIPLogging.h>

namespace chip {
namespace app {

using Protocols::InteractionModel::Status;

void InvokeCommand(const ConcreteCommandPath& path, TLV::TLVReader& fields, CommandHandler& handler) {
  if (emberAfFindEndpoint(path.mEndpointId) == nullptr) {
    handler.AddStatus(path, Status::UnsupportedEndpoint);
    return;
  }
  const EmberAfCluster* cluster = emberAfFindServerCluster(path.mEndpointId, path.mClusterId);
  if (cluster == nullptr) {
    handler.AddStatus(path, Status::UnsupportedCluster);
    return;
  }
  if (!emberAfClusterAcceptsCommand(*cluster, path.mCommandId)) {
    handler.AddStatus(path, Status::UnsupportedCommand);
    return;
  }
  if (fields.GetType() != TLV::kTLVType_Structure) {
    handler.AddStatus(path, Status::InvalidCommand, "command fields are not a structure");
    return;
  }
  DispatchSingleClusterCommand(path, fields, &handler);
}

void InvokeCommand(const ConcreteCommandPath& path, ByteSpan fields, CommandHandler& handler) {
  static const uint8_t kNoFields[] = {0x15, 0x18};  // an empty anonymous structure
  if (fields.empty()) fields = ByteSpan(kNoFields);
  TLV::TLVReader reader;
  reader.Init(fields);
  if (reader.Next() != CHIP_NO_ERROR) {
    handler.AddStatus(path, Status::InvalidCommand, "malformed command fields");
    return;
  }
  InvokeCommand(path, reader, handler);
}

}  // namespace app
}  // namespace chip
