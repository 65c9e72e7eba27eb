/*
 * Gathers the five service descriptions into one table; the entry order must match
 * BleServiceIndex.
 */
#include "service/ble_service_config.h"

const BleServiceDescriptor* const service_config[BleServiceIndexCount] = {
    &ble_service_config_device_info, &ble_service_config_battery, &ble_service_config_nordic_uart,
    &ble_service_config_hm10_uart,   &ble_service_config_device_events,
};
