/*
 * Wires the root node's cluster servers into the server. Each of five clusters gets its command
 * handler set by cluster id, the three clusters with their own attribute readers add them to the
 * shared registry, and the group key cluster joins the fabric table's delegate list so it hears of
 * fabric changes.
 */
#include <app/server/RootNodeClusters.h>
#include <app-common/zap-generated/ids/Clusters.h>

#include "root_clusters.h"

namespace chip {
namespace app {

void RegisterRootNodeClusters(FabricTable& fabrics) {
  using namespace Clusters;
  SetRootNodeCommandHandler(GeneralCommissioning::Id, GeneralCommissioning::HandleCommand);
  SetRootNodeCommandHandler(GeneralDiagnostics::Id, GeneralDiagnostics::HandleCommand);
  SetRootNodeCommandHandler(AdministratorCommissioning::Id, AdministratorCommissioning::HandleCommand);
  SetRootNodeCommandHandler(OperationalCredentials::Id, OperationalCredentials::HandleCommand);
  SetRootNodeCommandHandler(GroupKeyManagement::Id, GroupKeyManagement::HandleCommand);
  // Registering twice (a server restarted) is refused by the registry and changes nothing.
  auto& registry = AttributeAccessInterfaceRegistry::Instance();
  registry.Register(&GeneralCommissioning::AttributeAccess());
  registry.Register(&AdministratorCommissioning::AttributeAccess());
  registry.Register(&OperationalCredentials::AttributeAccess());
  // AddFabricDelegate returns success without relinking a delegate already in the list, so a
  // second registration leaves the list unchanged.
  fabrics.AddFabricDelegate(&GroupKeyManagement::FabricDelegate());
}

}  // namespace app
}  // namespace chip
