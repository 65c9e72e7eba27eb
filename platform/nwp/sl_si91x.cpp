// Received data frames and the common flash.
#include "nwp/sl_si91x.h"

#include <string.h>

#include "nwp_driver.h"
#include "sim/nwp_io.h"

namespace {

// The network processor takes flash data in pieces of at most this size per command.
constexpr uint32_t kFlashChunk = 1024;

}  // namespace

extern "C" {

// The buffer begins with a 16-bit frame length; the valid bytes are that length plus
// SL_SI91X_FRAME_DESCRIPTOR_SIZE. Returns the address offset bytes in and, in data_length, the
// bytes left; an offset equal to the total gives length 0, one beyond it gives nullptr.
void* sl_si91x_host_get_buffer_data(sl_wifi_buffer_t* buffer, uint16_t offset, uint16_t* data_length) {
  if (buffer == nullptr) return nullptr;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
  uint16_t frame_length;
  // memcpy reads the length without assuming the buffer is aligned for uint16_t.
  memcpy(&frame_length, bytes, sizeof frame_length);
  const uint16_t total = static_cast<uint16_t>(SL_SI91X_FRAME_DESCRIPTOR_SIZE + frame_length);
  if (offset > total) return nullptr;
  if (data_length != nullptr) *data_length = static_cast<uint16_t>(total - offset);
  return bytes + offset;
}

// Reads in pieces of at most kFlashChunk, one request each at address + done: 2500 bytes go as
// 1024, 1024 and 452. A failed or short piece stops the loop, leaving earlier pieces already in
// buffer. Length 0 sends nothing and returns SL_STATUS_OK.
sl_status_t sl_si91x_command_to_read_common_flash(uint32_t address, size_t length, uint8_t* buffer) {
  if (buffer == nullptr && length > 0) return SL_STATUS_INVALID_PARAMETER;
  size_t done = 0;
  while (done < length) {
    const uint32_t piece = length - done < kFlashChunk ? static_cast<uint32_t>(length - done) : kFlashChunk;
    const SimNwpFlashRange range{static_cast<uint32_t>(address + done), piece};
    size_t received = 0;
    const sl_status_t status =
        nwp_driver::request(SIM_NWP_CMD_FLASH_READ, &range, sizeof range, buffer + done, piece, &received);
    if (status != SL_STATUS_OK) return status;
    if (received != piece) return SL_STATUS_FAIL;
    done += piece;
  }
  return SL_STATUS_OK;
}

sl_status_t sl_si91x_command_to_write_common_flash(uint32_t address, const uint8_t* data, uint16_t length,
                                                   uint8_t mode) {
  // An erase sends only address and length; data is not read.
  if (mode == SL_SI91X_COMMON_FLASH_ERASE) {
    const SimNwpFlashRange range{address, length};
    return nwp_driver::request(SIM_NWP_CMD_FLASH_ERASE, &range, sizeof range);
  }
  if (mode != SL_SI91X_COMMON_FLASH_WRITE || (data == nullptr && length > 0)) return SL_STATUS_INVALID_PARAMETER;
  // Each command is the range header followed by the piece, sized for the largest piece.
  uint8_t command[sizeof(SimNwpFlashRange) + kFlashChunk];
  uint32_t done = 0;
  while (done < length) {
    const uint32_t piece = length - done < kFlashChunk ? length - done : kFlashChunk;
    const SimNwpFlashRange range{address + done, piece};
    memcpy(command, &range, sizeof range);
    memcpy(command + sizeof range, data + done, piece);
    // Each piece is written by its own request; on failure the pieces before it have already been
    // written.
    const sl_status_t status = nwp_driver::request(SIM_NWP_CMD_FLASH_WRITE, command, sizeof range + piece);
    if (status != SL_STATUS_OK) return status;
    done += piece;
  }
  return SL_STATUS_OK;
}

}  // extern "C"
