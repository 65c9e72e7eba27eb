// Generated dispatch of the On/Off cluster's commands.
#include <app-common/zap-generated/callback.h>
#include <zap-generated/ClusterDispatch.h>

namespace chip {
namespace app {
namespace Clusters {
namespace OnOff {

// The six cases mirror kOnOffAccepted {0x00, 0x01, 0x02, 0x40, 0x41, 0x42}. Ids 0x03 to 0x3F and
// anything above 0x42 reach the default case. A new case needs its id added to that list too.
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields) {
  switch (path.mCommandId) {
    // Off, On and Toggle each decode into their own type, even where the command carries no
    // fields. A non-empty but malformed payload can still fail as InvalidCommand.
    case Commands::Off::Id:
      return DispatchDecoded<Commands::Off::DecodableType>(handler, path, fields, emberAfOnOffClusterOffCallback);
    case Commands::On::Id:
      return DispatchDecoded<Commands::On::DecodableType>(handler, path, fields, emberAfOnOffClusterOnCallback);
    case Commands::Toggle::Id:
      return DispatchDecoded<Commands::Toggle::DecodableType>(handler, path, fields, emberAfOnOffClusterToggleCallback);
    // These three ids sit in the 0x40 range, so they are separate cases rather than following on
    // from Toggle's 0x02.
    case Commands::OffWithEffect::Id:
      return DispatchDecoded<Commands::OffWithEffect::DecodableType>(handler, path, fields,
                                                                     emberAfOnOffClusterOffWithEffectCallback);
    case Commands::OnWithRecallGlobalScene::Id:
      return DispatchDecoded<Commands::OnWithRecallGlobalScene::DecodableType>(
          handler, path, fields, emberAfOnOffClusterOnWithRecallGlobalSceneCallback);
    case Commands::OnWithTimedOff::Id:
      return DispatchDecoded<Commands::OnWithTimedOff::DecodableType>(handler, path, fields,
                                                                      emberAfOnOffClusterOnWithTimedOffCallback);
    // The answer is UnsupportedCommand, and the cluster and command ids are logged.
    default:
      return DispatchUnknownCommand(handler, path);
  }
}

}  // namespace OnOff
}  // namespace Clusters
}  // namespace app
}  // namespace chip
