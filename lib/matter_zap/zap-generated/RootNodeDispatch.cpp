// The root node's commissioning clusters: their dispatchers forward to the handlers the Matter
// server registered (the cluster code needs the server's fabric table, fail-safe and window).
#include <app-common/zap-generated/ids/Clusters.h>
#include <lib/support/logging/CHIPLogging.h>
#include <zap-generated/ClusterDispatch.h>

namespace chip {
namespace app {
namespace Clusters {

namespace {

// Pairs a root-node cluster id with the command handler the Matter server registered. The handler
// stays null until SetRootNodeCommandHandler sets it.
struct RootNodeCluster {
  ClusterId id;
  ServerCommandHandler handler;
};

// This table is shared by Forward and SetRootNodeCommandHandler. Its five ids are distinct, so the
// first match in a search is the only one.
RootNodeCluster gClusters[] = {
    {GeneralCommissioning::Id, nullptr},       {GeneralDiagnostics::Id, nullptr},
    {AdministratorCommissioning::Id, nullptr}, {OperationalCredentials::Id, nullptr},
    {GroupKeyManagement::Id, nullptr},
};

// A registered handler receives the whole command and gives its own answer. A cluster whose entry
// is null, or an id not in the table, falls through to the Failure answer.
void Forward(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields) {
  for (const auto& cluster : gClusters) {
    if (cluster.id != path.mClusterId) continue;
    if (cluster.handler != nullptr) return cluster.handler(handler, path, fields);
    break;
  }
  // This line is reached both after the break on a null handler and when the loop finds no entry.
  ChipLogError(Zcl, "No server for cluster 0x%04X_%04X", MeiPrefix(path.mClusterId), MeiSuffix(path.mClusterId));
  handler->AddStatus(path, Protocols::InteractionModel::Status::Failure);
}

}  // namespace

// The search is linear. A second registration replaces the first. Passing nullptr clears the
// handler, so later commands for that cluster get Failure. An id outside the five changes nothing
// and returns false.
bool SetRootNodeCommandHandler(ClusterId cluster, ServerCommandHandler commandHandler) {
  for (auto& entry : gClusters) {
    if (entry.id == cluster) {
      entry.handler = commandHandler;
      return true;
    }
  }
  return false;
}

// Defines each cluster namespace's declared DispatchServerCommand as a plain call to Forward.
// Forward tells the clusters apart by the cluster id already in the path.
#define ROOT_NODE_DISPATCHER(Cluster)                                                                        \
  void Cluster::DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields) { \
    Forward(handler, path, fields);                                                                          \
  }
// There is one line per gClusters entry. A cluster added to the table also needs a line here and a
// declaration in ClusterDispatch.h.
ROOT_NODE_DISPATCHER(GeneralCommissioning)
ROOT_NODE_DISPATCHER(GeneralDiagnostics)
ROOT_NODE_DISPATCHER(AdministratorCommissioning)
ROOT_NODE_DISPATCHER(OperationalCredentials)
ROOT_NODE_DISPATCHER(GroupKeyManagement)
#undef ROOT_NODE_DISPATCHER

}  // namespace Clusters
}  // namespace app
}  // namespace chip
