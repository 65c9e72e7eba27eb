// The in-process command handler: keeps the one answer a command gets.
#include <app/RecordingCommandHandler.h>
#include <lib/support/logging/CHIPLogging.h>

namespace chip {
namespace app {

// Every call counts as one answer, and a status replaces any response recorded before it. Zeroing
// the length keeps stale response bytes from being read back as this answer. Only non-success
// statuses are logged. Each 32-bit id is printed as its prefix and suffix halves.
void RecordingCommandHandler::AddStatus(const ConcreteCommandPath& path, Protocols::InteractionModel::Status status,
                                        const char* context) {
  ++mAnswers;
  mHasStatus = true;
  mHasResponse = false;
  mStatus = status;
  mResponseLength = 0;
  if (status != Protocols::InteractionModel::Status::Success) {
    ChipLogProgress(DMG, "Command 0x%04X_%04X of cluster 0x%04X_%04X on endpoint %u: status 0x%02X%s%s",
                    MeiPrefix(path.mCommandId), MeiSuffix(path.mCommandId), MeiPrefix(path.mClusterId),
                    MeiSuffix(path.mClusterId), path.mEndpointId, static_cast<unsigned>(status),
                    context != nullptr ? ", " : "", context != nullptr ? context : "");
  }
}

CHIP_ERROR RecordingCommandHandler::AddResponseData(const ConcreteCommandPath& path, CommandId responseCommandId,
                                                    const EncodableToTLV& fields) {
  (void)path;
  // The fields are encoded as one anonymous element straight into mResponse, so a later success
  // overwrites the previous response bytes.
  TLV::TLVWriter writer;
  writer.Init(mResponse, sizeof(mResponse));
  CHIP_ERROR error = fields.EncodeTo(writer, TLV::AnonymousTag());
  if (error == CHIP_NO_ERROR) error = writer.Finalize();
  // A failed encode or finalize returns the error without counting an answer and without touching
  // the flags or status; only the recorded length is zeroed.
  if (error != CHIP_NO_ERROR) {
    mResponseLength = 0;
    return error;
  }
  ++mAnswers;
  mHasResponse = true;
  mHasStatus = false;
  mStatus = Protocols::InteractionModel::Status::Success;
  mResponseCommandId = responseCommandId;
  mResponseLength = writer.GetLengthWritten();
  return CHIP_NO_ERROR;
}

// Returns the handler to "no answer yet", with status Success and no response bytes; Invoke calls
// this before each command.
void RecordingCommandHandler::Reset() {
  mAnswers = 0;
  mHasStatus = false;
  mHasResponse = false;
  mStatus = Protocols::InteractionModel::Status::Success;
  mResponseCommandId = 0;
  mResponseLength = 0;
}

}  // namespace app
}  // namespace chip
