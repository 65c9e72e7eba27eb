/*
 * Builds the commissioning payload from the platform's commissionable-data and device-instance
 * providers. It renders the payload either as a base-38 QR code string or as a decimal manual
 * pairing code. Both outputs go through GetPayloadContents, so they always carry the same
 * discriminator, passcode, vendor id and product id.
 */
#include <app/server/OnboardingCodesUtil.h>
#include <lib/support/CodeUtils.h>
#include <platform/CommissionableDataProvider.h>
#include <platform/DeviceInstanceInfoProvider.h>
#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>

namespace chip {

// Fails with CHIP_ERROR_INCORRECT_STATE before touching `payload` when either provider is missing.
// Otherwise `payload` is reset first so no field from an earlier use survives. The first provider
// error is returned with the payload left half filled.
CHIP_ERROR GetPayloadContents(PayloadContents& payload, RendezvousInformationFlags rendezvousFlags) {
  DeviceLayer::CommissionableDataProvider* commissionable = DeviceLayer::GetCommissionableDataProvider();
  DeviceLayer::DeviceInstanceInfoProvider* instance = DeviceLayer::GetDeviceInstanceInfoProvider();
  VerifyOrReturnError(commissionable != nullptr && instance != nullptr, CHIP_ERROR_INCORRECT_STATE);
  payload = PayloadContents();
  payload.version = 0;
  payload.rendezvousInformation.emplace(rendezvousFlags);
  payload.commissioningFlow = CommissioningFlow::kStandard;
  uint16_t discriminator = 0;
  ReturnErrorOnFailure(commissionable->GetSetupDiscriminator(discriminator));
  payload.discriminator.SetLongValue(discriminator);
  ReturnErrorOnFailure(commissionable->GetSetupPasscode(payload.setUpPINCode));
  ReturnErrorOnFailure(instance->GetVendorId(payload.vendorID));
  ReturnErrorOnFailure(instance->GetProductId(payload.productID));
  return CHIP_NO_ERROR;
}

CHIP_ERROR GetQRCode(MutableCharSpan& aQRCode, RendezvousInformationFlags aRendezvousFlags) {
  SetupPayload payload;
  ReturnErrorOnFailure(GetPayloadContents(payload, aRendezvousFlags));
  return QRCodeSetupPayloadGenerator(payload).payloadBase38Representation(aQRCode);
}

CHIP_ERROR GetManualPairingCode(MutableCharSpan& aManualPairingCode, RendezvousInformationFlags aRendezvousFlags) {
  SetupPayload payload;
  ReturnErrorOnFailure(GetPayloadContents(payload, aRendezvousFlags));
  return ManualSetupPayloadGenerator(payload).payloadDecimalStringRepresentation(aManualPairingCode);
}

}  // namespace chip
