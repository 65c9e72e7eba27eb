// Reads of the chip's flash on the simulated board: the flash model answers, and the calling
// thread waits while the part is busy, as the core waits for the flash controller.
#include "quor_hal/quor_hal_flash.h"

#include <stdint.h>

#include "quor_hal/quor_hal_cortex.h"
#include "sim/flash_io.h"

extern "C" bool quor_hal_flash_read(uint32_t address, void* data, size_t size) {
  uint64_t busy_ns = 0;
  const uint32_t status = sim_flash_read(address, data, size, &busy_ns);
  // A read costs about a microsecond; waiting it whole keeps the arithmetic trivial.
  quor_hal_cortex_delay_us(static_cast<uint32_t>((busy_ns + 999) / 1000));
  return status == SIM_FLASH_OK;
}
