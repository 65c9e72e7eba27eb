#pragma once
// The General Diagnostics cluster's values on this platform: the configuration manager's
// counters and the IP stack's interface list. Matter thread.
#include "platform/DeviceLayerSeams.h"

namespace chip {
namespace DeviceLayer {

class DiagnosticDataProviderImpl final : public DiagnosticDataProvider {
 public:
  static DiagnosticDataProviderImpl& GetDefaultInstance();

  // Above 0xFFFF boots: CHIP_ERROR_VALUE_OUT_OF_RANGE (0x8F).
  CHIP_ERROR GetRebootCount(uint16_t& count) override;
  // A reason above 255: 0x8F.
  CHIP_ERROR GetBootReason(BootReasonType& reason) override;
  CHIP_ERROR GetTotalOperationalHours(uint32_t& hours) override;
  CHIP_ERROR GetUpTime(uint64_t&) override { return CHIP_ERROR_NOT_AVAILABLE; }
  CHIP_ERROR GetCurrentHeapFree(uint64_t&) override { return CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE; }
  CHIP_ERROR GetCurrentHeapUsed(uint64_t&) override { return CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE; }
  CHIP_ERROR GetCurrentHeapHighWatermark(uint64_t&) override { return CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE; }
  CHIP_ERROR ResetWatermarks() override { return CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE; }
  // Every interface of the IP stack, one record each, linked through Next.
  CHIP_ERROR GetNetworkInterfaces(NetworkInterface** list) override;
  void ReleaseNetworkInterfaces(NetworkInterface* list) override;
  size_t GetActiveFaultCount() override { return 0; }
};

}  // namespace DeviceLayer
}  // namespace chip
