// The onboarding codes of the commissionable data: what the host shows a person.
#include <string.h>

#include "lib/support/CodeUtils.h"
#include "matter_internal.h"
#include "platform/CommissionableDataProvider.h"
#include "platform/DeviceInstanceInfoProvider.h"
#include "setup_payload/ManualSetupPayloadGenerator.h"
#include "setup_payload/QRCodeSetupPayloadGenerator.h"

namespace {

CHIP_ERROR payload_of_device(chip::SetupPayload& payload) {
  using namespace chip::DeviceLayer;
  CommissionableDataProvider* data = GetCommissionableDataProvider();
  DeviceInstanceInfoProvider* instance = GetDeviceInstanceInfoProvider();
  if (data == nullptr || instance == nullptr) return CHIP_ERROR_INCORRECT_STATE;
  uint16_t discriminator = 0;
  ReturnErrorOnFailure(data->GetSetupDiscriminator(discriminator));
  ReturnErrorOnFailure(data->GetSetupPasscode(payload.setUpPINCode));
  ReturnErrorOnFailure(instance->GetVendorId(payload.vendorID));
  ReturnErrorOnFailure(instance->GetProductId(payload.productID));
  payload.version = 0;
  payload.commissioningFlow = chip::CommissioningFlow::kStandard;
  payload.rendezvousInformation.emplace(chip::RendezvousInformationFlag::kOnNetwork);
  payload.discriminator.SetLongValue(discriminator);
  return CHIP_NO_ERROR;
}

}  // namespace

void matter_pairing_codes(char* qr_code, size_t qr_size, char* manual_code, size_t manual_size) {
  chip::SetupPayload payload;
  if (payload_of_device(payload) != CHIP_NO_ERROR) return;
  chip::MutableCharSpan qr(qr_code, qr_size);
  if (chip::QRCodeSetupPayloadGenerator(payload).payloadBase38Representation(qr) != CHIP_NO_ERROR) {
    memset(qr_code, 0, qr_size);
  }
  chip::MutableCharSpan manual(manual_code, manual_size);
  if (chip::ManualSetupPayloadGenerator(payload).payloadDecimalStringRepresentation(manual) != CHIP_NO_ERROR) {
    memset(manual_code, 0, manual_size);
  }
}

extern "C" void matter_hyphenate_manual_code(char* buffer, size_t buf_size) {
  if (buffer == nullptr || buf_size < MatterManualCodeSize) return;
  const size_t length = strnlen(buffer, buf_size);
  if (length != 11 && length != 21) return;
  char digits[MatterManualCodeSize] = {};
  memcpy(digits, buffer, length);
  size_t out = 0;
  size_t group = 0;
  size_t in_group = 0;
  for (size_t i = 0; i < length; ++i) {
    const size_t group_size = group % 2 == 0 ? 4 : 3;
    if (in_group == group_size) {
      buffer[out++] = '-';
      ++group;
      in_group = 0;
    }
    buffer[out++] = digits[i];
    ++in_group;
  }
  buffer[out] = '\0';
}
