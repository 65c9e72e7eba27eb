// The Wi-Fi service ("WifiSrv"): the network processor's Wi-Fi client on behalf of the host MCU,
// over channel WifiControl (requests, answers, state reports), and the Ethernet frames of the
// wireless interface between the network processor, the host (channel WifiData) and the local
// IPv6 stack (the network interface "WL").
//
// Other parts wait for the network processor by opening the record "wifi": it exists once the
// service has run the driver's start-up, whether that succeeded or not. The record is a
// QuorPubSub; every change of the backend state is published with a pointer to one byte
// holding the new WifiBackendState (wire/wifi.h). Subscribers' callbacks run on the service's
// thread and must only hand the news on.
#pragma once

#include <stdint.h>
#include <wire/wifi.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_WIFI "wifi"

// Service entry (the service table's row): never returns.
int32_t wifi_srv(void* context);

#ifdef __cplusplus
}
#endif
