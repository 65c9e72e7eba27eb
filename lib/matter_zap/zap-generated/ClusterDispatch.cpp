// The answers the per-cluster dispatchers share.
#include <lib/support/logging/CHIPLogging.h>
#include <zap-generated/ClusterDispatch.h>

namespace chip {
namespace app {
namespace Clusters {

using Protocols::InteractionModel::Status;

// Every default case in the Identify, Groups and On/Off dispatchers ends here. The command id is
// not one the cluster lists, so the answer is UnsupportedCommand.
void DispatchUnknownCommand(CommandHandler* handler, const ConcreteCommandPath& path) {
  handler->AddStatus(path, Status::UnsupportedCommand);
  // MeiPrefix and MeiSuffix split each 32-bit id into its upper and lower 16 bits. For example,
  // command 0x00000040 logs as 0x0000_0040.
  ChipLogError(Zcl, "Unknown command 0x%04X_%04X for cluster 0x%04X_%04X", MeiPrefix(path.mCommandId),
               MeiSuffix(path.mCommandId), MeiPrefix(path.mClusterId), MeiSuffix(path.mClusterId));
}

// DispatchDecoded passes its decoding error here. If decoding succeeded but the callback returned
// false, that error is CHIP_NO_ERROR and logs as 0.
void DispatchFailed(CommandHandler* handler, const ConcreteCommandPath& path, CHIP_ERROR tlvError) {
  handler->AddStatus(path, Status::InvalidCommand);
  ChipLogProgress(Zcl, "Failed to dispatch command, TLVError=%" CHIP_ERROR_FORMAT,
                  static_cast<unsigned long>(tlvError.AsInteger()));
}

}  // namespace Clusters
}  // namespace app
}  // namespace chip
