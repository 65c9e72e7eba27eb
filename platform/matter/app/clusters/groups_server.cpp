// The Groups cluster's server: the group table and the commands with their responses.
#include <app/clusters/groups-server/groups-server.h>

#include <app-common/zap-generated/attributes/Accessors.h>
#include <app-common/zap-generated/callback.h>

#include <cstring>

namespace chip {
namespace app {
namespace Clusters {
namespace Groups {

using Protocols::InteractionModel::Status;

namespace {

// One membership, keyed by fabric, endpoint and group; a slot with used false is free. name is not
// NUL-terminated: nameLength counts its bytes.
struct Slot {
  bool used;
  FabricIndex fabricIndex;
  GroupId groupId;
  EndpointId endpoint;
  uint8_t nameLength;
  char name[kMaxGroupNameLength];
};

// One table shared by every fabric; a freed slot is reset to Slot{}, which clears used.
Slot gSlots[kMaxGroupEntries];

// Linear search; Add never creates a second slot for the same fabric, endpoint and group, so at
// most one matches.
Slot* Find(FabricIndex fabric, EndpointId endpoint, GroupId group) {
  for (Slot& slot : gSlots) {
    if (slot.used && slot.fabricIndex == fabric && slot.endpoint == endpoint && slot.groupId == group) return &slot;
  }
  return nullptr;
}

size_t CountForFabric(FabricIndex fabric) {
  size_t count = 0;
  for (const Slot& slot : gSlots) count += slot.used && slot.fabricIndex == fabric;
  return count;
}

// Room for new memberships is the smaller of the free slots and what is left of the fabric's
// quota. With 3 free slots and 3 of the fabric's own in use, room is 4 - 3 = 1, so the result is
// 1; a fabric already at 4 or more gets 0.
size_t FreeForFabric(FabricIndex fabric) {
  size_t free = 0;
  for (const Slot& slot : gSlots) free += !slot.used;
  const size_t used = CountForFabric(fabric);
  const size_t room = used >= kMaxGroupsPerFabric ? 0 : kMaxGroupsPerFabric - used;
  return free < room ? free : room;
}

// Group 0 and over-long names are rejected before the table is touched. An existing membership
// only has its name replaced, still Success; a new one needs FreeForFabric above 0, which also
// guarantees the loop finds a free slot. An empty name leaves length 0.
Status Add(FabricIndex fabric, EndpointId endpoint, GroupId group, CharSpan name) {
  if (group == 0 || name.size() > kMaxGroupNameLength) return Status::ConstraintError;
  Slot* slot = Find(fabric, endpoint, group);
  if (slot == nullptr) {
    if (FreeForFabric(fabric) == 0) return Status::ResourceExhausted;
    for (Slot& candidate : gSlots) {
      if (!candidate.used) {
        slot = &candidate;
        break;
      }
    }
    *slot = Slot{true, fabric, group, endpoint, 0, {}};
  }
  slot->nameLength = static_cast<uint8_t>(name.size());
  if (!name.empty()) std::memcpy(slot->name, name.data(), name.size());
  return Status::Success;
}

// Group commands are fabric-scoped: a session without a fabric cannot use them.
bool RequireFabric(CommandHandler* handler, const ConcreteCommandPath& path) {
  if (IsValidFabricIndex(handler->GetAccessingFabricIndex())) return true;
  handler->AddStatus(path, Status::UnsupportedAccess);
  return false;
}

// For responses whose only fields are status and groupID; the status goes out as its uint8_t code.
template <typename Response>
void Respond(CommandHandler* handler, const ConcreteCommandPath& path, Status status, GroupId group) {
  Response response;
  response.status = static_cast<uint8_t>(status);
  response.groupID = group;
  handler->AddResponse(path, response);
}

}  // namespace

// Counts used slots of every fabric together.
size_t GroupEntryCount() {
  size_t count = 0;
  for (const Slot& slot : gSlots) count += slot.used;
  return count;
}

bool GroupEntryAt(size_t index, GroupEntry& entry) {
  for (const Slot& slot : gSlots) {
    if (!slot.used) continue;
    if (index-- == 0) {
      entry = {slot.fabricIndex, slot.groupId, slot.endpoint, CharSpan(slot.name, slot.nameLength)};
      return true;
    }
  }
  return false;
}

void RemoveFabricGroups(FabricIndex fabricIndex) {
  for (Slot& slot : gSlots) {
    // Resetting to Slot{} marks the slot free for any fabric.
    if (slot.used && slot.fabricIndex == fabricIndex) slot = Slot{};
  }
}

bool emberAfGroupsClusterAddGroupCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                          const Commands::AddGroup::DecodableType& data) {
  // A failed fabric check has already added its status, so true is still returned.
  if (!RequireFabric(handler, path)) return true;
  const Status status = Add(handler->GetAccessingFabricIndex(), path.mEndpointId, data.groupID, data.groupName);
  Respond<Commands::AddGroupResponse::Type>(handler, path, status, data.groupID);
  return true;
}

bool emberAfGroupsClusterViewGroupCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                           const Commands::ViewGroup::DecodableType& data) {
  if (!RequireFabric(handler, path)) return true;
  Commands::ViewGroupResponse::Type response;
  response.groupID = data.groupID;
  // Group 0 skips the lookup and answers ConstraintError; the name is only filled in when the
  // membership is found.
  const Slot* slot = data.groupID == 0 ? nullptr : Find(handler->GetAccessingFabricIndex(), path.mEndpointId, data.groupID);
  Status status = data.groupID == 0 ? Status::ConstraintError : slot == nullptr ? Status::NotFound : Status::Success;
  if (slot != nullptr) response.groupName = CharSpan(slot->name, slot->nameLength);
  response.status = static_cast<uint8_t>(status);
  handler->AddResponse(path, response);
  return true;
}

bool emberAfGroupsClusterGetGroupMembershipCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                    const Commands::GetGroupMembership::DecodableType& data) {
  if (!RequireFabric(handler, path)) return true;
  const FabricIndex fabric = handler->GetAccessingFabricIndex();
  // The buffer holds the per-fabric quota, and the count check keeps writes inside it.
  GroupId groups[kMaxGroupsPerFabric];
  size_t count = 0;
  for (const Slot& slot : gSlots) {
    if (!slot.used || slot.fabricIndex != fabric || slot.endpoint != path.mEndpointId || count == kMaxGroupsPerFabric) {
      continue;
    }
    // An empty request list asks for all of the fabric's groups on this endpoint; otherwise only
    // the listed ids that the fabric has here.
    bool asked = data.groupList.size() == 0;
    data.groupList.ForEach([&](GroupId id) { asked = asked || id == slot.groupId; });
    if (asked) groups[count++] = slot.groupId;
  }
  Commands::GetGroupMembershipResponse::Type response;
  // What this fabric can still add, never above kMaxGroupsPerFabric, so it fits in uint8_t.
  response.capacity.SetNonNull(static_cast<uint8_t>(FreeForFabric(fabric)));
  response.groupList = DataModel::List<const GroupId>(groups, count);
  handler->AddResponse(path, response);
  return true;
}

bool emberAfGroupsClusterRemoveGroupCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                             const Commands::RemoveGroup::DecodableType& data) {
  if (!RequireFabric(handler, path)) return true;
  Status status = Status::ConstraintError;
  if (data.groupID != 0) {
    Slot* slot = Find(handler->GetAccessingFabricIndex(), path.mEndpointId, data.groupID);
    status = slot == nullptr ? Status::NotFound : Status::Success;
    if (slot != nullptr) *slot = Slot{};
  }
  Respond<Commands::RemoveGroupResponse::Type>(handler, path, status, data.groupID);
  return true;
}

bool emberAfGroupsClusterRemoveAllGroupsCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                 const Commands::RemoveAllGroups::DecodableType&) {
  if (!RequireFabric(handler, path)) return true;
  // Only the accessing fabric's memberships on this endpoint go; Success even when there were
  // none.
  for (Slot& slot : gSlots) {
    if (slot.used && slot.fabricIndex == handler->GetAccessingFabricIndex() && slot.endpoint == path.mEndpointId) {
      slot = Slot{};
    }
  }
  handler->AddStatus(path, Status::Success);
  return true;
}

bool emberAfGroupsClusterAddGroupIfIdentifyingCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                       const Commands::AddGroupIfIdentifying::DecodableType& data) {
  if (!RequireFabric(handler, path)) return true;
  // Checked before the identify state, so bad input is a ConstraintError even when the endpoint is
  // not identifying.
  if (data.groupID == 0 || data.groupName.size() > kMaxGroupNameLength) {
    handler->AddStatus(path, Status::ConstraintError);
    return true;
  }
  uint16_t identifyTime = 0;
  // The group is only added while IdentifyTime reads back non-zero; otherwise the answer is
  // Success with no change, and a failing Add, e.g. ResourceExhausted, is reported as it is.
  const bool identifying =
      Identify::Attributes::IdentifyTime::Get(path.mEndpointId, &identifyTime) == Status::Success && identifyTime > 0;
  handler->AddStatus(path, identifying ? Add(handler->GetAccessingFabricIndex(), path.mEndpointId, data.groupID,
                                             data.groupName)
                                       : Status::Success);
  return true;
}

}  // namespace Groups
}  // namespace Clusters
}  // namespace app
}  // namespace chip

void emberAfGroupsClusterServerInitCallback(chip::EndpointId endpoint) {
  using namespace chip::app::Clusters::Groups;
  // Sets NameSupport and the GroupNames feature bit on each endpoint the cluster starts on.
  Attributes::NameSupport::Set(endpoint, kGroupNamesSupported);
  Attributes::FeatureMap::Set(endpoint, static_cast<uint32_t>(Feature::kGroupNames));
}
