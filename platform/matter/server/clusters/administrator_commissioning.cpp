// Administrator Commissioning (0x003C) on endpoint 0: an administrator opens an enhanced
// commissioning window with a verifier of its own, or revokes the window; WindowStatus,
// AdminFabricIndex and AdminVendorId tell who opened it.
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
namespace AdministratorCommissioning {

namespace {

// Checks happen in a fixed order: a missing field, then a caller with no fabric, then a busy node,
// then a timeout out of range, then bad PAKE parameters. The window is opened only after all of
// them pass.
void OpenCommissioningWindow(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  uint16_t timeout = 0, discriminator = 0;
  uint32_t iterations = 0;
  ByteSpan verifierBytes, salt;
  uint32_t seen = 0;
  // Tag n sets bit n of seen, and tags this switch does not know are passed over. When decoding
  // fails, DecodeCommandFields has already answered, so the function just returns.
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        seen |= 1u << tag;
        switch (tag) {
          case 0:
            return r.Get(timeout);
          case 1:
            return r.Get(verifierBytes);
          case 2:
            return r.Get(discriminator);
          case 3:
            return r.Get(iterations);
          case 4:
            return r.Get(salt);
          default:
            return CHIP_NO_ERROR;
        }
      })) {
    return;
  }
  // The mask 0x1F is bits 0 to 4, so all five fields (timeout, verifier, discriminator, iterations
  // and salt) must have appeared.
  if (!HasFields(seen, 0x1F)) return handler->AddStatus(path, Status::InvalidCommand);
  auto& window = Server::GetInstance().GetCommissioningWindowManager();
  const FabricIndex accessing = handler->GetAccessingFabricIndex();
  // The accessing fabric must be in the fabric table. A session whose fabric index is not found
  // there gets UnsupportedAccess before any window state is looked at.
  const FabricInfo* fabric = Server::GetInstance().GetFabricTable().FindFabricWithIndex(accessing);
  if (fabric == nullptr) return handler->AddStatus(path, Status::UnsupportedAccess);
  // Busy: a window is open or a commissioning runs.
  if (window.IsCommissioningWindowOpen() || Server::GetInstance().GetFailSafeContext().IsFailSafeArmed()) {
    return handler->AddStatus(path, Status::Busy);
  }
  // The timeout is in seconds and is checked against the manager's own minimum and maximum.
  const System::Clock::Seconds32 seconds(timeout);
  if (seconds < CommissioningWindowManager::MinCommissioningTimeout() ||
      seconds > CommissioningWindowManager::MaxCommissioningTimeout()) {
    return handler->AddStatus(path, Status::InvalidCommand);
  }
  Crypto::Spake2pVerifier verifier;
  // The discriminator must fit in twelve bits (at most 0xFFF, which is 4095). The iteration count
  // and salt length must lie within the SPAKE2+ bounds, and the verifier bytes must deserialize.
  if (verifier.Deserialize(verifierBytes) != CHIP_NO_ERROR || discriminator > 0xFFF ||
      iterations < Crypto::kSpake2p_Min_PBKDF_Iterations || iterations > Crypto::kSpake2p_Max_PBKDF_Iterations ||
      salt.size() < Crypto::kSpake2p_Min_PBKDF_Salt_Length || salt.size() > Crypto::kSpake2p_Max_PBKDF_Salt_Length) {
    // The cluster's PAKEParameterError; this handler carries interaction-model statuses only.
    return handler->AddStatus(path, Status::InvalidCommand, "PAKE parameters");
  }
  // The opener's fabric index and its vendor id go to the manager along with the PAKE data. The
  // attribute reader below reports them back as AdminFabricIndex and AdminVendorId.
  const CHIP_ERROR error =
      window.OpenEnhancedCommissioningWindow(seconds, discriminator, verifier, iterations, salt, accessing, fabric->GetVendorId());
  if (error != CHIP_NO_ERROR) return handler->AddStatus(path, Status::Failure, "window");
  handler->AddStatus(path, Status::Success);
}

void RevokeCommissioning(CommandHandler* handler, const ConcreteCommandPath& path) {
  auto& window = Server::GetInstance().GetCommissioningWindowManager();
  auto& failSafe = Server::GetInstance().GetFailSafeContext();
  // Revoking is refused only when there is neither an open window nor a PASE session. Either one
  // alone is enough to go ahead.
  if (!window.IsCommissioningWindowOpen() && !window.HasPASESession()) {
    // The cluster's WindowNotOpen.
    return handler->AddStatus(path, Status::Failure, "window not open");
  }
  window.CloseCommissioningWindow();
  // A commissioning under way over that window ends as if its fail-safe expired.
  if (failSafe.IsFailSafeArmed() && !failSafe.NocCommandHasBeenInvoked()) failSafe.ForceFailSafeTimerExpiry();
  handler->AddStatus(path, Status::Success);
}

// Every read asks the window manager for the current state, and nothing is cached here. The reader
// is bound to endpoint 0 of this cluster.
class AttributeReader final : public AttributeAccessInterface {
 public:
  AttributeReader() : AttributeAccessInterface(0, Id) {}
  CHIP_ERROR Read(const ConcreteReadAttributePath& path, AttributeValueEncoder& encoder) override {
    const auto& window = Server::GetInstance().GetCommissioningWindowManager();
    const bool enhanced = window.CommissioningWindowStatusForCluster() ==
                          CommissioningWindowManager::WindowStatus::kEnhancedWindowOpen;
    switch (path.mAttributeId) {
      case Clusters::AdministratorCommissioning::Attributes::WindowStatus::Id:
        return encoder.Encode(static_cast<uint8_t>(window.CommissioningWindowStatusForCluster()));
      case Clusters::AdministratorCommissioning::Attributes::AdminFabricIndex::Id:
        // The opener attributes are non-null only while the window status is kEnhancedWindowOpen.
        // A basic window, or no window at all, reads them as null.
        return enhanced ? encoder.Encode(static_cast<uint8_t>(window.GetOpenerFabricIndex())) : encoder.EncodeNull();
      case Clusters::AdministratorCommissioning::Attributes::AdminVendorId::Id:
        return enhanced ? encoder.Encode(window.GetOpenerVendorId()) : encoder.EncodeNull();
      default:
        // Any other attribute id encodes nothing and returns success.
        return CHIP_NO_ERROR;
    }
  }
};

}  // namespace

AttributeAccessInterface& AttributeAccess() { return MadeOnFirstUse<AttributeReader>(); }

// Routes on the command id. Unknown ids go to DispatchUnknownCommand.
void HandleCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  switch (path.mCommandId) {
    case Commands::OpenCommissioningWindow::Id:
      return OpenCommissioningWindow(handler, path, reader);
    case Commands::RevokeCommissioning::Id:
      return RevokeCommissioning(handler, path);
    default:
      return DispatchUnknownCommand(handler, path);
  }
}

}  // namespace AdministratorCommissioning
}  // namespace Clusters
}  // namespace app
}  // namespace chip
