/*
 * Range checks that decide whether a payload may become a QR code or a manual code, plus
 * field-by-field equality. Both generators call these checks before writing anything.
 */
#include <setup_payload/SetupPayload.h>

namespace chip {

namespace {

// Together bits 0 to 2; any other rendezvous bit makes a QR payload invalid.
constexpr uint8_t kKnownRendezvousFlags = static_cast<uint8_t>(RendezvousInformationFlag::kSoftAP) |
                                          static_cast<uint8_t>(RendezvousInformationFlag::kBLE) |
                                          static_cast<uint8_t>(RendezvousInformationFlag::kOnNetwork);

// Relies on the enum's order; a value cast from 3 or more is unknown.
bool IsKnownFlow(CommissioningFlow flow) { return flow <= CommissioningFlow::kCustom; }

}  // namespace

bool PayloadContents::IsValidSetupPIN(uint32_t setupPIN) {
  // 99999999 already fails the upper bound, so the modulo test below meets only 11111111 to
  // 88888888.
  if (setupPIN == 0 || setupPIN > 99999998 || setupPIN == 12345678 || setupPIN == 87654321) return false;
  // 11111111 ... 88888888: the same digit eight times.
  return setupPIN % 11111111 != 0;
}

bool PayloadContents::isValidQRCodePayload() const {
  if (version != 0 || !IsKnownFlow(commissioningFlow) || !IsValidSetupPIN(setUpPINCode)) return false;
  // A short discriminator has four bits, too few for a QR code's twelve.
  if (discriminator.IsShortDiscriminator() || discriminator.GetLongValue() > SetupDiscriminator::kLongMask) {
    return false;
  }
  if (!rendezvousInformation.has_value()) return false;
  const uint8_t raw = rendezvousInformation->Raw();
  // Needs at least one known flag and no other bit, so 0 and 0x08 both fail.
  return raw != 0 && (raw & ~kKnownRendezvousFlags) == 0;
}

// Ignores version and rendezvous; a short discriminator must fit in four bits, a long one in
// twelve.
bool PayloadContents::isValidManualCode() const {
  return IsKnownFlow(commissioningFlow) && IsValidSetupPIN(setUpPINCode) &&
         (discriminator.IsShortDiscriminator() ? discriminator.GetShortValue() <= 0xF
                                               : discriminator.GetLongValue() <= SetupDiscriminator::kLongMask);
}

// Discriminators compare their short/long flag too, and an empty rendezvous differs from a present
// one with no flags.
bool PayloadContents::operator==(const PayloadContents& other) const {
  return version == other.version && vendorID == other.vendorID && productID == other.productID &&
         commissioningFlow == other.commissioningFlow && rendezvousInformation == other.rendezvousInformation &&
         discriminator == other.discriminator && setUpPINCode == other.setUpPINCode;
}

}  // namespace chip
