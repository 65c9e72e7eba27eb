// Device instance information from the factory records of type 15.
#include "platform/qel/QELDeviceInstanceInfoProvider.h"

#include <string.h>

#include "platform/qel/CryptoStorage.h"
#include "platform/qel/RecordValues.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

namespace {

// Every instance-information record in this file is read under this key type.
constexpr QuorHalCryptoKeyType kDeviceInfo = QuorHalCryptoKeyTypeMatterDeviceInfo;

CHIP_ERROR load_text(MatterDeviceInfoId id, char* buf, size_t bufSize) {
  // A null buffer is rejected before it is wrapped into a span.
  if (buf == nullptr) return CHIP_ERROR_INVALID_ARGUMENT;
  // The text is loaded as raw bytes into the caller's buffer, at most bufSize of them.
  MutableByteSpan span = CryptoStorage::ToMutableByteSpan(buf, bufSize);
  return CryptoStorage::LoadCryptoStorageKey(kDeviceInfo, id, span);
}

CHIP_ERROR load_u16(MatterDeviceInfoId id, uint16_t& out) {
  uint32_t value = 0;
  // Two-byte ids are loaded the same way as the discriminator: exactly 2 bytes, little-endian.
  const CHIP_ERROR error = LoadRecordNumber(kDeviceInfo, id, 2, value);
  // The output is written only on success.
  if (error == CHIP_NO_ERROR) out = static_cast<uint16_t>(value);
  return error;
}

}  // namespace

// Each text getter maps to exactly one device-info record id. The numeric getters go through
// load_u16 instead.
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetVendorName(char* buf, size_t bufSize) { return load_text(VendorName, buf, bufSize); }
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetVendorId(uint16_t& vendorId) { return load_u16(VendorId, vendorId); }
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetProductName(char* buf, size_t bufSize) { return load_text(ProductName, buf, bufSize); }
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetProductId(uint16_t& productId) { return load_u16(ProductId, productId); }
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetPartNumber(char* buf, size_t bufSize) { return load_text(PartNumber, buf, bufSize); }
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetProductURL(char* buf, size_t bufSize) { return load_text(ProductUrl, buf, bufSize); }
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetProductLabel(char* buf, size_t bufSize) { return load_text(ProductLabel, buf, bufSize); }
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetSerialNumber(char* buf, size_t bufSize) { return load_text(SerialNumber, buf, bufSize); }

CHIP_ERROR DeviceInstanceInfoProviderImpl::GetManufacturingDate(uint16_t& year, uint8_t& month, uint8_t& day) {
  uint8_t bytes[4] = {};
  MutableByteSpan span(bytes);
  const CHIP_ERROR error = CryptoStorage::LoadCryptoStorageKey(kDeviceInfo, ManufacturingDate, span);
  if (error != CHIP_NO_ERROR) return error;
  // A record shorter than four bytes leaves the span smaller than the array, so it is rejected
  // here.
  if (span.size() != sizeof bytes) return CHIP_CORE_ERROR(0x13);  // damaged: a date has four bytes
  // The year is stored low byte first, so the bytes 0x34 0x12 give 0x1234. The month and day are
  // one byte each.
  year = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  month = bytes[2];
  day = bytes[3];
  return CHIP_NO_ERROR;
}

void DeviceInstanceInfoProviderImpl::SetHardwareVersion(uint16_t number, const char* text) {
  // The number is stored even when the text is null, but the getters ignore it without text.
  m_hw_version = number;
  // Clearing first makes a null text leave an empty string, and it gives strncpy a zero terminator
  // to keep.
  memset(m_hw_version_str, 0, sizeof m_hw_version_str);
  // Copying at most size-1 bytes leaves the last byte as the zero from memset, so longer text is
  // cut but stays terminated.
  if (text != nullptr) strncpy(m_hw_version_str, text, sizeof m_hw_version_str - 1);
}

CHIP_ERROR DeviceInstanceInfoProviderImpl::GetHardwareVersion(uint16_t& hardwareVersion) {
  // The version counts as set only once a non-empty text was given. A number passed with null or
  // empty text is reported as incorrect state.
  if (m_hw_version_str[0] == '\0') return CHIP_ERROR_INCORRECT_STATE;
  hardwareVersion = m_hw_version;
  return CHIP_NO_ERROR;
}

CHIP_ERROR DeviceInstanceInfoProviderImpl::GetHardwareVersionString(char* buf, size_t bufSize) {
  if (m_hw_version_str[0] == '\0') return CHIP_ERROR_INCORRECT_STATE;
  if (buf == nullptr || bufSize == 0) return CHIP_ERROR_BUFFER_TOO_SMALL;
  // The length is capped at bufSize-1 to leave room for the terminator. For example, "1.2.3" into
  // a 4-byte buffer becomes "1.2".
  const size_t length = strnlen(m_hw_version_str, bufSize - 1);
  memcpy(buf, m_hw_version_str, length);
  buf[length] = '\0';
  return CHIP_NO_ERROR;
}

CHIP_ERROR DeviceInstanceInfoProviderImpl::GetRotatingDeviceIdUniqueId(MutableByteSpan& uniqueIdSpan) {
  // The rotating device id's unique id is always reported as empty.
  uniqueIdSpan.reduce_size(0);
  return CHIP_NO_ERROR;
}

// Neither the product finish nor the primary colour is available from this provider.
CHIP_ERROR DeviceInstanceInfoProviderImpl::GetProductFinish(app::Clusters::BasicInformation::ProductFinishEnum*) {
  return CHIP_ERROR_NOT_IMPLEMENTED;
}

CHIP_ERROR DeviceInstanceInfoProviderImpl::GetProductPrimaryColor(app::Clusters::BasicInformation::ColorEnum*) {
  return CHIP_ERROR_NOT_IMPLEMENTED;
}

DeviceInstanceInfoProviderImpl& GetDeviceInstanceInfoProvider() {
  // Made on first use (on the Matter thread) and kept for ever.
  static DeviceInstanceInfoProviderImpl* provider = nullptr;
  // Created on the first call; later calls return the same object.
  if (provider == nullptr) provider = new DeviceInstanceInfoProviderImpl();
  return *provider;
}

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip
