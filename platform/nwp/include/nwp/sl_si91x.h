// The network processor's received data frames and its common flash. Same calling rules as
// sl_wifi.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "nwp/sl_status.h"
#include "nwp/sl_wifi.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Received data frames -----------------------------------------------------------------------

// A received frame in the driver's memory: a 16-byte descriptor whose first 16-bit word
// (little-endian) is the frame's length, then the frame. The buffer holds room for at least 60
// frame bytes after the descriptor, whatever the frame's length.
typedef struct sl_wifi_buffer sl_wifi_buffer_t;

#define SL_SI91X_FRAME_DESCRIPTOR_SIZE 16u

// Hook called on the driver's thread for every frame the network processor receives; the
// buffer is valid during the call only. Provided by the firmware's Wi-Fi service.
sl_status_t sl_si91x_host_process_data_frame(sl_wifi_interface_t interface, sl_wifi_buffer_t* buffer);

// The buffer's bytes from `offset` on; `*data_length` (when given) is how many there are.
void* sl_si91x_host_get_buffer_data(sl_wifi_buffer_t* buffer, uint16_t offset, uint16_t* data_length);

// --- Common flash ------------------------------------------------------------------------------
//
// The network processor's flash area that it lends the application core (NOR: erased bytes read
// 0xFF, a write can only clear bits, an erase sets whole 4 KiB sectors back to 0xFF). Addresses
// start at 0. The application core's own flash lies in the same part, and the same commands
// reach it at its addresses (the NVM3 area at 0x083F5000). A range outside both, or an erase not
// on sector boundaries, fails with SL_STATUS_NWP_FLASH_ERROR.

#define SL_SI91X_COMMON_FLASH_WRITE 0u
#define SL_SI91X_COMMON_FLASH_ERASE 1u

sl_status_t sl_si91x_command_to_read_common_flash(uint32_t address, size_t length, uint8_t* buffer);
// Mode SL_SI91X_COMMON_FLASH_WRITE writes `length` bytes of `data`; mode
// SL_SI91X_COMMON_FLASH_ERASE (with null `data`) erases `length` bytes at `address`.
sl_status_t sl_si91x_command_to_write_common_flash(uint32_t address, const uint8_t* data,
                                                   uint16_t length, uint8_t mode);

#ifdef __cplusplus
}
#endif
