// What the network processor is booted with on this board, fixed at build time: Wi-Fi client
// with BLE co-existence, and the client's own rejoin rules.
#pragma once

#include "nwp/sl_wifi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const sl_wifi_device_configuration_t wifi_config_client;

// The network processor keeps trying to rejoin a lost access point without limit, every 5 s,
// once 40 beacons were missed; a first join is not retried (the service does that itself).
extern const sl_wifi_advanced_client_configuration_t wifi_config_advanced_client;

#ifdef __cplusplus
}
#endif
