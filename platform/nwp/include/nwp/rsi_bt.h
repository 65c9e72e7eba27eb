// The network processor's Bluetooth radio: the calls common to every Bluetooth role. Same
// calling rules as sl_wifi.h (threads only; the driver serialises its requests).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bytes of a Bluetooth device address.
#define RSI_DEV_ADDR_LEN 6

// Copies the radio's own device address into `resp` (RSI_DEV_ADDR_LEN bytes, least significant
// byte first, as on the air). Returns 0 on success, otherwise the driver status of the failure
// (sl_status.h), and leaves `resp` untouched then.
int32_t rsi_bt_get_local_device_address(uint8_t* resp);

#ifdef __cplusplus
}
#endif
