#pragma once
// The Groups cluster's server and its group table: the groups each fabric has put each endpoint
// in, with their names. Group Key Management reads the same table (its GroupTable attribute);
// removing a fabric removes its groups. Matter thread with the stack lock held.
#include <lib/core/DataModelTypes.h>
#include <lib/support/Span.h>

#include <cstddef>

namespace chip {
namespace app {
namespace Clusters {
namespace Groups {

// Endpoint memberships one fabric may hold (what MaxGroupsPerFabric reports).
constexpr size_t kMaxGroupsPerFabric = 4;
// Memberships of all fabrics together.
constexpr size_t kMaxGroupEntries = 16;

struct GroupEntry {
  FabricIndex fabricIndex;
  GroupId groupId;
  EndpointId endpoint;
  CharSpan name;  // valid until the table changes
};

// Calls visit(entry) for each membership of `fabricIndex` (every fabric: kUndefinedFabricIndex).
template <typename Visit>
void ForEachGroup(FabricIndex fabricIndex, Visit&& visit);

size_t GroupEntryCount();
bool GroupEntryAt(size_t index, GroupEntry& entry);

// Removes every membership of the fabric.
void RemoveFabricGroups(FabricIndex fabricIndex);

template <typename Visit>
void ForEachGroup(FabricIndex fabricIndex, Visit&& visit) {
  GroupEntry entry{};
  for (size_t i = 0; GroupEntryAt(i, entry); ++i) {
    if (fabricIndex == kUndefinedFabricIndex || entry.fabricIndex == fabricIndex) visit(entry);
  }
}

}  // namespace Groups
}  // namespace Clusters
}  // namespace app
}  // namespace chip
