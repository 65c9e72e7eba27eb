// Generated dispatch of the Groups cluster's commands.
#include <app-common/zap-generated/callback.h>
#include <zap-generated/ClusterDispatch.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Groups {

// The switch matches only the command number, because DispatchSingleClusterCommand has already
// chosen the cluster. The six cases must stay in step with kGroupsAccepted in endpoint_config.cpp.
// The response ids in Commands.h reuse the numbers 0x00 to 0x03, so an incoming 0x00 is always
// decoded as AddGroup.
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields) {
  switch (path.mCommandId) {
    case Commands::AddGroup::Id:
      // DispatchDecoded decodes into AddGroup's decodable type and calls the callback. A decoding
      // error or a false return is answered with InvalidCommand.
      return DispatchDecoded<Commands::AddGroup::DecodableType>(handler, path, fields,
                                                                emberAfGroupsClusterAddGroupCallback);
    case Commands::ViewGroup::Id:
      return DispatchDecoded<Commands::ViewGroup::DecodableType>(handler, path, fields,
                                                                 emberAfGroupsClusterViewGroupCallback);
    case Commands::GetGroupMembership::Id:
      return DispatchDecoded<Commands::GetGroupMembership::DecodableType>(
          handler, path, fields, emberAfGroupsClusterGetGroupMembershipCallback);
    case Commands::RemoveGroup::Id:
      return DispatchDecoded<Commands::RemoveGroup::DecodableType>(handler, path, fields,
                                                                   emberAfGroupsClusterRemoveGroupCallback);
    // RemoveAllGroups still goes through DispatchDecoded, so a malformed field list is answered
    // with InvalidCommand rather than reaching the callback.
    case Commands::RemoveAllGroups::Id:
      return DispatchDecoded<Commands::RemoveAllGroups::DecodableType>(handler, path, fields,
                                                                       emberAfGroupsClusterRemoveAllGroupsCallback);
    case Commands::AddGroupIfIdentifying::Id:
      return DispatchDecoded<Commands::AddGroupIfIdentifying::DecodableType>(
          handler, path, fields, emberAfGroupsClusterAddGroupIfIdentifyingCallback);
    // Any number above 0x05, and any response number sent as a request outside the six cases, gets
    // UnsupportedCommand.
    default:
      return DispatchUnknownCommand(handler, path);
  }
}

}  // namespace Groups
}  // namespace Clusters
}  // namespace app
}  // namespace chip
