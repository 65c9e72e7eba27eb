#pragma once
// Where the stack reads the commissioning secrets: discriminator, passcode and the SPAKE2+
// parameters. One provider per process, installed by the application.
#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"
#include "lib/support/Span.h"

namespace chip {
namespace DeviceLayer {

class CommissionableDataProvider {
 public:
  virtual ~CommissionableDataProvider() = default;

  virtual CHIP_ERROR GetSetupDiscriminator(uint16_t& setupDiscriminator) = 0;
  virtual CHIP_ERROR SetSetupDiscriminator(uint16_t setupDiscriminator) = 0;
  virtual CHIP_ERROR GetSpake2pIterationCount(uint32_t& iterationCount) = 0;
  // The span is shrunk to the salt's length.
  virtual CHIP_ERROR GetSpake2pSalt(MutableByteSpan& saltBuf) = 0;
  // The span is shrunk to the verifier's length, which also goes to `outVerifierLen`.
  virtual CHIP_ERROR GetSpake2pVerifier(MutableByteSpan& verifierBuf, size_t& outVerifierLen) = 0;
  virtual CHIP_ERROR GetSetupPasscode(uint32_t& setupPasscode) = 0;
  virtual CHIP_ERROR SetSetupPasscode(uint32_t setupPasscode) = 0;
};

// The installed provider (null before one is).
CommissionableDataProvider* GetCommissionableDataProvider();
void SetCommissionableDataProvider(CommissionableDataProvider* provider);

}  // namespace DeviceLayer
}  // namespace chip
