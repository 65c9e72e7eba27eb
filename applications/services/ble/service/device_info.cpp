// Device Information (0x180A): the host's serial number and revisions, read by the phone.
#include "quor/core/quor_log.h"
#include "service/ble_service_config.h"

namespace {

// Only the first two bytes of the union are set; the descriptors' uuid_size of 2 tells readers to
// use just those.
constexpr Char_UUID_t uuid16(uint16_t value) { return Char_UUID_t{.Char_UUID_16 = value}; }

// Each initial size is 0, so the first value the host sends creates that characteristic's buffer.
const BleCharacteristicDescriptor kChars[] = {
    {BleDeviceInfoSerialNumber, uuid16(0x2A25), 2, BleCharPropertyRead, 0, 0, "Serial Number"},
    {BleDeviceInfoHardwareRevision, uuid16(0x2A27), 2, BleCharPropertyRead, 0, 0, "Hardware Revision"},
    {BleDeviceInfoSoftwareRevision, uuid16(0x2A26), 2, BleCharPropertyRead, 0, 0, "Software Revision"},
};

}  // namespace

// This hook only logs and reports success; the values themselves come from the host.
bool ble_service_device_info_init_917(void*) {
  QUOR_LOG_W("BleDevInfo", "device_info_init_917");
  return true;
}

// No run hook is given, and every characteristic here is read-only.
const BleServiceDescriptor ble_service_config_device_info = {
    uuid16(0x180A), 2, BleServiceIndexDeviceInfo, BleDeviceInfoCharCount, BleServiceInitMethodRemote,
    kChars,         "Device Information", ble_service_device_info_init_917, nullptr,
};
