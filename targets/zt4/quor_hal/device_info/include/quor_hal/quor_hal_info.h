// The device information report: what this co-processor is, as ordered key/value properties
// (firmware version record, the network processor's firmware version and MAC addresses, the
// security settings of the chip's master boot record). The shell's `device_info` and the
// information hook that tells the host print it.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "toolbox/property_value.h"

#ifdef __cplusplus
extern "C" {
#endif

// Calls `out(key, value, last, context)` once per property, in the report's fixed order, with
// the key's words joined by `sep` ('.' or '_'; with '.' the commit and branch keys get one more
// word: "sl.firmware.commit.hash"); `last` is true on the final property only. The texts are
// valid during the call only.
//
// Waits for the Wi-Fi service's record "wifi" (the network processor is started by then), then
// asks the network processor for its firmware version, BLE address and Wi-Fi MAC: up to 10
// rounds, each asking again only what has not been answered yet. What is still unanswered after
// that reads "unknown" (logged once, tag "QuorHalInfo"); so do the boot record's values if the
// flash cannot be read. Threads only; with a network processor that never answers this takes
// up to 30 request time-outs.
void quor_hal_info_get(PropertyValueCallback out, char sep, void* context);

// The report's own layout version: 0.0. Any context.
void quor_hal_info_get_api_version(uint16_t* major, uint16_t* minor);

// Text of a firmware encryption mode of the boot record: 0 "none", 1 "ctr", 2 "xts", any other
// "unknown". Any context.
const char* quor_hal_info_get_encryption_mode(uint8_t mode);

#ifdef __cplusplus
}
#endif
