// Generated command dispatch: DispatchSingleClusterCommand routes a command whose path the
// interaction model has checked to its cluster's DispatchServerCommand (one per cluster, in
// zap-generated/<Cluster>Dispatch.cpp beside this file), which decodes the fields into the
// command's decodable type and calls the cluster server's callback.
#include <app-common/zap-generated/ids/Clusters.h>
#include <app/InteractionModel.h>
#include <lib/support/logging/CHIPLogging.h>

#include <zap-generated/ClusterDispatch.h>

namespace chip {
namespace app {

void DispatchSingleClusterCommand(const ConcreteCommandPath& path, TLV::TLVReader& fields, CommandHandler* handler) {
  switch (path.mClusterId) {
    // One line per cluster that accepts commands; its dispatcher is declared in
    // zap-generated/ClusterDispatch.h.
    case Clusters::Identify::Id:
      return Clusters::Identify::DispatchServerCommand(handler, path, fields);
    case Clusters::Groups::Id:
      return Clusters::Groups::DispatchServerCommand(handler, path, fields);
    case Clusters::OnOff::Id:
      return Clusters::OnOff::DispatchServerCommand(handler, path, fields);
    case Clusters::GeneralCommissioning::Id:
      return Clusters::GeneralCommissioning::DispatchServerCommand(handler, path, fields);
    case Clusters::GeneralDiagnostics::Id:
      return Clusters::GeneralDiagnostics::DispatchServerCommand(handler, path, fields);
    case Clusters::AdministratorCommissioning::Id:
      return Clusters::AdministratorCommissioning::DispatchServerCommand(handler, path, fields);
    case Clusters::OperationalCredentials::Id:
      return Clusters::OperationalCredentials::DispatchServerCommand(handler, path, fields);
    case Clusters::GroupKeyManagement::Id:
      return Clusters::GroupKeyManagement::DispatchServerCommand(handler, path, fields);
    default:
      ChipLogError(Zcl, "Unknown cluster 0x%04X_%04X", MeiPrefix(path.mClusterId), MeiSuffix(path.mClusterId));
      handler->AddStatus(path, Protocols::InteractionModel::Status::UnsupportedCluster);
      break;
  }
}

}  // namespace app
}  // namespace chip
