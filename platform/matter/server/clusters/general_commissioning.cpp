// General Commissioning (0x0030) on endpoint 0: the fail-safe, the regulatory configuration and
// the end of commissioning. Breadcrumb follows each successful step.
#include <app-common/zap-generated/attributes/Accessors.h>
#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <app/AttributeAccessInterface.h>
#include <app/server/Server.h>
#include <lib/support/logging/CHIPLogging.h>

#include "root_clusters.h"

namespace chip {
namespace app {
namespace Clusters {
namespace GeneralCommissioning {

namespace {

// CommissioningErrorEnum.
enum class CommissioningError : uint8_t {
  // These are the wire values of the response's ErrorCode field. Respond casts them to uint8_t.
  kOk = 0,
  kValueOutsideRange = 1,
  kInvalidAuthentication = 2,
  kNoFailSafe = 3,
  kBusyWithOtherAdmin = 4,
};
// RegulatoryLocationTypeEnum: Indoor 0, Outdoor 1, IndoorOutdoor 2.
constexpr uint8_t kMaxRegulatoryLocation = 2;
// This is the cap, in seconds, on a single arming. ArmFailSafe clamps larger expiry values to it,
// and BasicCommissioningInfo reports it.
constexpr uint16_t kMaxCumulativeFailsafeSeconds = 900;

// The value is held in RAM only and starts as IndoorOutdoor (2). SetRegulatoryConfig overwrites
// it, and the RegulatoryConfig attribute reads it.
uint8_t gRegulatoryConfig = kMaxRegulatoryLocation;

// Breadcrumb is an attribute of the table (RAM, writable): each successful step sets it.
void SetBreadcrumb(uint64_t value) { Attributes::Breadcrumb::Set(0, value); }

// Writes ErrorCode under tag 0 and DebugText under tag 1 into the given response command, with the
// text defaulting to empty. If the fields cannot be added, a Failure status is sent instead of the
// response.
void Respond(CommandHandler* handler, const ConcreteCommandPath& path, CommandId response, CommissioningError error,
             const char* debugText = "") {
  const CHIP_ERROR written = handler->AddResponseFields(path, response, [&](TLV::TLVWriter& writer) {
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), static_cast<uint8_t>(error)));
    return writer.PutString(TLV::ContextTag(1), debugText);
  });
  if (written != CHIP_NO_ERROR) handler->AddStatus(path, Status::Failure, "response does not fit");
}

void ArmFailSafe(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  uint16_t expiry = 0;
  uint64_t breadcrumb = 0;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        // The comma expression records the bit first and then returns the read's error.
        if (tag == 0) return seen |= 1, r.Get(expiry);
        if (tag == 1) return seen |= 2, r.Get(breadcrumb);
        return CHIP_NO_ERROR;
      })) {
    return;
  }
  // Both ExpiryLengthSeconds (bit 0) and Breadcrumb (bit 1) are required, hence the mask 3.
  if (!HasFields(seen, 3)) return DispatchFailed(handler, path, CHIP_ERROR_END_OF_TLV);
  auto& failSafe = Server::GetInstance().GetFailSafeContext();
  const FabricIndex accessing = handler->GetAccessingFabricIndex();
  // Another administrator's fail-safe, or a window opened for someone else, keeps this one out.
  if (failSafe.IsFailSafeArmed() && !failSafe.IsFailSafeArmed(accessing)) {
    return Respond(handler, path, Commands::ArmFailSafeResponse::Id, CommissioningError::kBusyWithOtherAdmin);
  }
  // With no fail-safe armed, an expiry of 0 arms nothing; it only sets the breadcrumb and answers
  // OK. An expiry of 0 while this fabric's fail-safe is armed goes on to ArmFailSafe below.
  if (!failSafe.IsFailSafeArmed() && expiry == 0) {
    SetBreadcrumb(breadcrumb);
    return Respond(handler, path, Commands::ArmFailSafeResponse::Id, CommissioningError::kOk);
  }
  // For example, a request for 1200 seconds arms the fail-safe for 900 seconds.
  if (expiry > kMaxCumulativeFailsafeSeconds) expiry = kMaxCumulativeFailsafeSeconds;
  const CHIP_ERROR error = failSafe.ArmFailSafe(accessing, System::Clock::Seconds16(expiry));
  // When arming fails, the breadcrumb keeps its old value and a status is sent instead of a
  // response.
  if (error != CHIP_NO_ERROR) return handler->AddStatus(path, Status::Failure, "fail-safe timer");
  SetBreadcrumb(breadcrumb);
  Respond(handler, path, Commands::ArmFailSafeResponse::Id, CommissioningError::kOk);
}

void SetRegulatoryConfig(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  uint8_t location = 0;
  CharSpan country;
  uint64_t breadcrumb = 0;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag == 0) return seen |= 1, r.Get(location);
        if (tag == 1) return seen |= 2, r.Get(country);
        if (tag == 2) return seen |= 4, r.Get(breadcrumb);
        return CHIP_NO_ERROR;
      })) {
    return;
  }
  // The mask 7 covers tags 0 to 2, so location, country code and breadcrumb must all be present.
  if (!HasFields(seen, 7)) return DispatchFailed(handler, path, CHIP_ERROR_END_OF_TLV);
  // The country code must be exactly two characters. Only its length is checked, and its value is
  // not stored.
  if (location > kMaxRegulatoryLocation || country.size() != 2) return handler->AddStatus(path, Status::ConstraintError);
  // The node's location capability is IndoorOutdoor: every location is allowed.
  gRegulatoryConfig = location;
  SetBreadcrumb(breadcrumb);
  Respond(handler, path, Commands::SetRegulatoryConfigResponse::Id, CommissioningError::kOk);
}

void CommissioningComplete(CommandHandler* handler, const ConcreteCommandPath& path) {
  auto& failSafe = Server::GetInstance().GetFailSafeContext();
  const FabricIndex accessing = handler->GetAccessingFabricIndex();
  // With no fail-safe armed at all, the answer is NoFailSafe, before any check of who is asking.
  if (!failSafe.IsFailSafeArmed()) {
    return Respond(handler, path, Commands::CommissioningCompleteResponse::Id, CommissioningError::kNoFailSafe);
  }
  // Only the administrator whose NOC was just added (its session now on that fabric) may end it.
  if (accessing == kUndefinedFabricIndex || !failSafe.IsFailSafeArmed(accessing) || !failSafe.NocCommandHasBeenInvoked()) {
    return Respond(handler, path, Commands::CommissioningCompleteResponse::Id, CommissioningError::kInvalidAuthentication);
  }
  // If the commit fails, the breadcrumb keeps its value and a Failure status goes out in place of
  // the response.
  const CHIP_ERROR error = Server::GetInstance().CompleteCommissioning(accessing);
  if (error != CHIP_NO_ERROR) {
    ChipLogError(Zcl, "Commissioning not completed: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(error.AsInteger()));
    return handler->AddStatus(path, Status::Failure, "commit");
  }
  // A completed commissioning resets the breadcrumb to 0.
  SetBreadcrumb(0);
  Respond(handler, path, Commands::CommissioningCompleteResponse::Id, CommissioningError::kOk);
}

// The reader is bound to endpoint 0 of this cluster. It answers from constants and from
// gRegulatoryConfig.
class AttributeReader final : public AttributeAccessInterface {
 public:
  AttributeReader() : AttributeAccessInterface(0, Id) {}
  CHIP_ERROR Read(const ConcreteReadAttributePath& path, AttributeValueEncoder& encoder) override {
    switch (path.mAttributeId) {
      case Clusters::GeneralCommissioning::Attributes::BasicCommissioningInfo::Id:
        return encoder.Encode(BasicCommissioningInfo{});
      case Clusters::GeneralCommissioning::Attributes::RegulatoryConfig::Id:
        return encoder.Encode(gRegulatoryConfig);
      case Clusters::GeneralCommissioning::Attributes::LocationCapability::Id:
        // LocationCapability reads kMaxRegulatoryLocation, which is IndoorOutdoor. That is why any
        // location is accepted by SetRegulatoryConfig.
        return encoder.Encode(kMaxRegulatoryLocation);
      case Clusters::GeneralCommissioning::Attributes::SupportsConcurrentConnection::Id:
        return encoder.Encode(true);
      default:
        return CHIP_NO_ERROR;
    }
  }
 private:
  // The encoder writes this through its Encode(writer, tag). It produces a struct with the PASE
  // fail-safe seconds under tag 0 and the 900-second cap under tag 1.
  struct BasicCommissioningInfo {
    CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
      TLV::TLVType outer;
      ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
      ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), CommissioningWindowManager::kPaseFailSafeSeconds));
      ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), kMaxCumulativeFailsafeSeconds));
      return writer.EndContainer(outer);
    }
  };
};

}  // namespace

AttributeAccessInterface& AttributeAccess() { return MadeOnFirstUse<AttributeReader>(); }

// Routes on the command id. Unknown ids go to DispatchUnknownCommand.
void HandleCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  switch (path.mCommandId) {
    case Commands::ArmFailSafe::Id:
      return ArmFailSafe(handler, path, reader);
    case Commands::SetRegulatoryConfig::Id:
      return SetRegulatoryConfig(handler, path, reader);
    case Commands::CommissioningComplete::Id:
      return CommissioningComplete(handler, path);
    default:
      return DispatchUnknownCommand(handler, path);
  }
}

}  // namespace GeneralCommissioning
}  // namespace Clusters
}  // namespace app
}  // namespace chip
