// General Diagnostics (0x0033) commands on endpoint 0: TimeSnapshot answers the node's clocks;
// TestEventTrigger is refused, the node having no test triggers enabled (its enable key is
// all zeros, which the cluster says never matches).
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <system/SystemClock.h>

#include "root_clusters.h"

namespace chip {
namespace app {
namespace Clusters {
namespace GeneralDiagnostics {

namespace {

// The exact length, in bytes, that the EnableKey field must have.
constexpr size_t kEnableKeyLength = 16;

// Unknown tags are ignored. Both fields are required, and a key of any other length than 16 bytes
// gets ConstraintError with no text.
void TestEventTrigger(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  ByteSpan key;
  uint64_t trigger = 0;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag == 0) return seen |= 1, r.Get(key);
        if (tag == 1) return seen |= 2, r.Get(trigger);
        return CHIP_NO_ERROR;
      })) {
    return;
  }
  if (!HasFields(seen, 3) || key.size() != kEnableKeyLength) return handler->AddStatus(path, Status::ConstraintError);
  // A well-formed request is refused too, with ConstraintError plus a text. No trigger value is
  // ever acted on.
  handler->AddStatus(path, Status::ConstraintError, "test event triggers are not enabled");
}

void TimeSnapshot(CommandHandler* handler, const ConcreteCommandPath& path) {
  // SystemTimeMs (tag 0) comes from the monotonic clock in milliseconds.
  const uint64_t system = System::SystemClock().GetMonotonicMilliseconds64().count();
  System::Clock::Milliseconds64 posix;
  // If the real-time clock returns an error, PosixTimeMs (tag 1) is written as null instead of a
  // value.
  const bool haveReal = System::SystemClock().GetClock_RealTimeMS(posix) == CHIP_NO_ERROR;
  const CHIP_ERROR written = handler->AddResponseFields(path, Commands::TimeSnapshotResponse::Id, [&](TLV::TLVWriter& w) {
    ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), system));
    return haveReal ? w.Put(TLV::ContextTag(1), static_cast<uint64_t>(posix.count())) : w.PutNull(TLV::ContextTag(1));
  });
  if (written != CHIP_NO_ERROR) handler->AddStatus(path, Status::Failure, "response does not fit");
}

}  // namespace

// Routes on the command id. Unknown ids go to DispatchUnknownCommand.
void HandleCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  switch (path.mCommandId) {
    case Commands::TestEventTrigger::Id:
      return TestEventTrigger(handler, path, reader);
    case Commands::TimeSnapshot::Id:
      return TimeSnapshot(handler, path);
    default:
      return DispatchUnknownCommand(handler, path);
  }
}

}  // namespace GeneralDiagnostics
}  // namespace Clusters
}  // namespace app
}  // namespace chip
