// The Bluetooth radio's common calls: each is one command to the network processor.
#include "nwp/rsi_bt.h"

#include <string.h>

#include "nwp/sl_status.h"
#include "nwp_driver.h"
#include "sim/nwp_io.h"

// Copies into resp only when the whole request succeeds, so on any error resp is left untouched.
extern "C" int32_t rsi_bt_get_local_device_address(uint8_t* resp) {
  if (resp == nullptr) return static_cast<int32_t>(SL_STATUS_INVALID_PARAMETER);
  // The answer lands in a local buffer first; an answer shorter than RSI_DEV_ADDR_LEN gives
  // SL_STATUS_FAIL instead of a partly filled resp.
  uint8_t address[RSI_DEV_ADDR_LEN];
  size_t length = 0;
  const sl_status_t status = nwp_driver::request(SIM_NWP_CMD_GET_BLE_ADDRESS, nullptr, 0, address,
                                                 sizeof address, &length);
  if (status != SL_STATUS_OK) return static_cast<int32_t>(status);
  if (length != sizeof address) return static_cast<int32_t>(SL_STATUS_FAIL);
  memcpy(resp, address, sizeof address);
  return 0;
}
