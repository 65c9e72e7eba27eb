// The device's GATT database: five fixed service descriptions, by BleServiceIndex.
#pragma once

#include "service/ble_service_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// service_config stores only the addresses of these descriptors, so they must exist for the whole
// run.
extern const BleServiceDescriptor ble_service_config_device_info;
extern const BleServiceDescriptor ble_service_config_battery;
extern const BleServiceDescriptor ble_service_config_nordic_uart;
extern const BleServiceDescriptor ble_service_config_hm10_uart;
extern const BleServiceDescriptor ble_service_config_device_events;

// Indexed by BleServiceIndex.
extern const BleServiceDescriptor* const service_config[BleServiceIndexCount];

// Init hook of the device information descriptor; it only logs a warning and returns true.
bool ble_service_device_info_init_917(void* context);
// Init hook shared by both UART descriptors; it succeeds only when given a non-null context.
bool ble_service_uart_init(void* context);

#ifdef __cplusplus
}
#endif
