// Battery Service (0x180F): level and status from the host, notified to the phone.
#include "service/ble_service_config.h"

namespace {

// A characteristic or service identifier given by its 16-bit UUID, the only form this file uses.
constexpr Char_UUID_t uuid16(uint16_t value) { return Char_UUID_t{.Char_UUID_16 = value}; }

constexpr uint8_t kReadNotify = BleCharPropertyRead | BleCharPropertyNotify;

// Both characteristics are readable and notify the phone; the table is indexed by the
// characteristic's intercom index.
const BleCharacteristicDescriptor kChars[] = {
    {BleBatteryLevel, uuid16(0x2A19), 2, kReadNotify, 1, 0, "Battery Level"},
    {BleBatteryStatus, uuid16(0x2BED), 2, kReadNotify, 3, 0, "Battery Status"},
};

// Neither step has local work to do, and both report success so the service carries on.
bool battery_init(void*) { return true; }
bool battery_run(void*) { return true; }

}  // namespace

const BleServiceDescriptor ble_service_config_battery = {
    uuid16(0x180F), 2, BleServiceIndexBattery, BleBatteryCharCount, BleServiceInitMethodLocal,
    kChars,         "Battery Service", battery_init, battery_run,
};
