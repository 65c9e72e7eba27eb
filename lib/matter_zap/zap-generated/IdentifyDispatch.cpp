// Generated dispatch of the Identify cluster's commands.
#include <app-common/zap-generated/callback.h>
#include <zap-generated/ClusterDispatch.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Identify {

// This dispatcher handles the two ids in kIdentifyAccepted, 0x00 and 0x40. TriggerEffect is 0x40,
// not 0x01. A command 0x01 therefore falls to the default case and is answered with
// UnsupportedCommand.
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields) {
  switch (path.mCommandId) {
    case Commands::Identify::Id:
      return DispatchDecoded<Commands::Identify::DecodableType>(handler, path, fields,
                                                                emberAfIdentifyClusterIdentifyCallback);
    case Commands::TriggerEffect::Id:
      return DispatchDecoded<Commands::TriggerEffect::DecodableType>(handler, path, fields,
                                                                     emberAfIdentifyClusterTriggerEffectCallback);
    // An unknown id is answered and logged by DispatchUnknownCommand; no callback runs.
    default:
      return DispatchUnknownCommand(handler, path);
  }
}

}  // namespace Identify
}  // namespace Clusters
}  // namespace app
}  // namespace chip
