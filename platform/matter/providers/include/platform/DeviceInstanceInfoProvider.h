#pragma once
// Where the stack reads what this device is: vendor and product, names, serial number,
// manufacturing date, hardware version. One provider per process, installed by the application.
#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"
#include "lib/support/Span.h"

namespace chip {
namespace app {
namespace Clusters {
namespace BasicInformation {
// The Basic Information cluster's product appearance (Matter core, 11.1.4).
enum class ProductFinishEnum : uint8_t { kOther = 0, kMatte = 1, kSatin = 2, kPolished = 3, kRugged = 4, kFabric = 5 };
enum class ColorEnum : uint8_t { kBlack = 0, kNavy = 1, kGreen = 2, kTeal = 3, kMaroon = 4, kPurple = 5, kOlive = 6 };
}  // namespace BasicInformation
}  // namespace Clusters
}  // namespace app

namespace DeviceLayer {

class DeviceInstanceInfoProvider {
 public:
  virtual ~DeviceInstanceInfoProvider() = default;

  // Texts are written into `buf` of `bufSize` bytes.
  virtual CHIP_ERROR GetVendorName(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetVendorId(uint16_t& vendorId) = 0;
  virtual CHIP_ERROR GetProductName(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetProductId(uint16_t& productId) = 0;
  virtual CHIP_ERROR GetPartNumber(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetProductURL(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetProductLabel(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetSerialNumber(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetManufacturingDate(uint16_t& year, uint8_t& month, uint8_t& day) = 0;
  virtual CHIP_ERROR GetHardwareVersion(uint16_t& hardwareVersion) = 0;
  virtual CHIP_ERROR GetHardwareVersionString(char* buf, size_t bufSize) = 0;
  virtual CHIP_ERROR GetRotatingDeviceIdUniqueId(MutableByteSpan& uniqueIdSpan) = 0;
  virtual CHIP_ERROR GetProductFinish(app::Clusters::BasicInformation::ProductFinishEnum* finish) = 0;
  virtual CHIP_ERROR GetProductPrimaryColor(app::Clusters::BasicInformation::ColorEnum* primaryColor) = 0;
};

DeviceInstanceInfoProvider* GetDeviceInstanceInfoProvider();
void SetDeviceInstanceInfoProvider(DeviceInstanceInfoProvider* provider);

}  // namespace DeviceLayer
}  // namespace chip
