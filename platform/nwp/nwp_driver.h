// The driver's core, shared by its sources: the driver thread, the request mailbox and the
// stored scan results.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nwp/sl_si91x.h"
#include "nwp/sl_wifi.h"

namespace nwp_driver {

// Per-request time limit when the command names none: the network processor answers every
// command but a join within milliseconds.
inline constexpr uint32_t kDefaultTimeoutMs = 5000;

// Starts the thread and the interrupt once; false if already started.
bool start();
bool started();

// Sends `command` and waits for its response (serialised with every other request). The
// response's data, up to `out_capacity` bytes, goes to `out` and its size to `*out_length`.
// SL_STATUS_NOT_INITIALIZED before start(), SL_STATUS_TIMEOUT when no answer came in time.
sl_status_t request(uint16_t command, const void* data, size_t length, void* out = nullptr,
                    size_t out_capacity = 0, size_t* out_length = nullptr,
                    uint32_t timeout_ms = kDefaultTimeoutMs);

// Hands an event of the network processor to the registered callback (driver thread).
void dispatch_event(uint16_t code, uint32_t status, const uint8_t* data, size_t length);
// The Bluetooth part of it: one SIM_NWP_EVENT_BLE to the callback registered for it.
void dispatch_ble_event(uint32_t status, const uint8_t* data, size_t length);

// The scan-result store, filled by the driver thread from each finished scan.
uint16_t copy_scan_results(sl_wifi_extended_scan_result_t* results, uint16_t capacity);
void flush_scan_results();

// The credential stored under `id` (sl_net_set_credential): copies it into `out` (room for
// SL_NET_CREDENTIAL_MAX_LENGTH bytes) and its length; false when none is stored.
bool credential(uint32_t id, uint8_t* out, uint8_t* length);

}  // namespace nwp_driver
