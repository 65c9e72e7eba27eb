#pragma once
// The commissioning secrets from the factory records of type 14 (Matter setup). Setting the
// discriminator or passcode is not supported (CHIP_ERROR_NOT_IMPLEMENTED).
#include "platform/CommissionableDataProvider.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

class CommissionableDataProviderImpl final : public CommissionableDataProvider {
 public:
  CHIP_ERROR GetSetupDiscriminator(uint16_t& setupDiscriminator) override;
  CHIP_ERROR SetSetupDiscriminator(uint16_t setupDiscriminator) override;
  CHIP_ERROR GetSpake2pIterationCount(uint32_t& iterationCount) override;
  CHIP_ERROR GetSpake2pSalt(MutableByteSpan& saltBuf) override;
  CHIP_ERROR GetSpake2pVerifier(MutableByteSpan& verifierBuf, size_t& outVerifierLen) override;
  CHIP_ERROR GetSetupPasscode(uint32_t& setupPasscode) override;
  CHIP_ERROR SetSetupPasscode(uint32_t setupPasscode) override;
};

CommissionableDataProvider* GetCommissionableDataProvider();

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip
