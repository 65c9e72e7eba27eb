#pragma once
// The root node's commissioning clusters (General Commissioning, General Diagnostics,
// Administrator Commissioning, Operational Credentials, Group Key Management): their command
// handlers joined to the generated dispatch and their attribute readers to the data model.
// Server::Init calls it.
#include <credentials/FabricTable.h>

namespace chip {
namespace app {

void RegisterRootNodeClusters(FabricTable& fabrics);

}  // namespace app
}  // namespace chip
