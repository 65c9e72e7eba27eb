#pragma once
// What the device is, from the factory records of type 15 (Matter device information); the
// hardware version comes from the host's Initialization frame at every start.
#include <stddef.h>
#include <stdint.h>

#include "platform/DeviceInstanceInfoProvider.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

class DeviceInstanceInfoProviderImpl final : public DeviceInstanceInfoProvider {
 public:
  static constexpr size_t kHardwareVersionStringSize = 20;  // with its terminator

  // Text records are copied byte for byte into `buf` (used as the span), their own terminator
  // included when they carry one; a record longer than `bufSize` is CHIP_ERROR_BUFFER_TOO_SMALL.
  CHIP_ERROR GetVendorName(char* buf, size_t bufSize) override;
  CHIP_ERROR GetVendorId(uint16_t& vendorId) override;
  CHIP_ERROR GetProductName(char* buf, size_t bufSize) override;
  CHIP_ERROR GetProductId(uint16_t& productId) override;
  CHIP_ERROR GetPartNumber(char* buf, size_t bufSize) override;
  CHIP_ERROR GetProductURL(char* buf, size_t bufSize) override;
  CHIP_ERROR GetProductLabel(char* buf, size_t bufSize) override;
  CHIP_ERROR GetSerialNumber(char* buf, size_t bufSize) override;
  // A 4-byte record: year (little-endian), month, day. Outputs written only on success.
  CHIP_ERROR GetManufacturingDate(uint16_t& year, uint8_t& month, uint8_t& day) override;
  // CHIP_ERROR_INCORRECT_STATE until SetHardwareVersion gave a text.
  CHIP_ERROR GetHardwareVersion(uint16_t& hardwareVersion) override;
  CHIP_ERROR GetHardwareVersionString(char* buf, size_t bufSize) override;
  CHIP_ERROR GetRotatingDeviceIdUniqueId(MutableByteSpan& uniqueIdSpan) override;
  CHIP_ERROR GetProductFinish(app::Clusters::BasicInformation::ProductFinishEnum* finish) override;
  CHIP_ERROR GetProductPrimaryColor(app::Clusters::BasicInformation::ColorEnum* primaryColor) override;

  // From the host: the number and at most 19 characters of `text`.
  void SetHardwareVersion(uint16_t number, const char* text);

 private:
  uint16_t m_hw_version = 0;
  char m_hw_version_str[kHardwareVersionStringSize] = {};
};

DeviceInstanceInfoProviderImpl& GetDeviceInstanceInfoProvider();

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip
