// Device Events (AF569D00-...): event flags from the host, indicated to the phone.
#include "service/ble_service_config.h"

namespace {

// Builds this service's 128-bit UUIDs, which share every byte but the fourth: the service uses
// 0x00 and its characteristic 0x01.
constexpr Char_UUID_t uuid128(uint8_t last_of_first_group) {
  return Char_UUID_t{.Char_UUID_128 = {0xAF, 0x56, 0x9D, last_of_first_group, 0x71, 0x6A, 0x45, 0x2D, 0xBE, 0x64,
                                       0x66, 0xE4, 0x65, 0x76, 0x6C, 0x29}};
}

// A single characteristic with a 4-byte buffer, readable and indicated; uuid_size 16 selects the
// 128-bit form.
const BleCharacteristicDescriptor kChars[] = {
    {BleDeviceEventsFlags, uuid128(0x01), 16, BleCharPropertyRead | BleCharPropertyIndicate, 4, 0, "Event Flags"},
};

// Both hooks do nothing and report success; the service is initialised remotely by the host.
bool device_events_init(void*) { return true; }
bool device_events_run(void*) { return true; }

}  // namespace

const BleServiceDescriptor ble_service_config_device_events = {
    uuid128(0x00), 16,     BleServiceIndexDeviceEvents, BleDeviceEventsCharCount, BleServiceInitMethodRemote,
    kChars,        "Device Events", device_events_init, device_events_run,
};
