// The object store's flash layer on the simulated chip (part of the firmware image): the
// operations go to the flash model, and the calling thread waits while the part is busy, as
// the core waits for the flash controller on the chip.
#include "nvm3/nvm3_flash.h"
#include "quor_hal/quor_hal_cortex.h"
#include "sim/flash_io.h"

namespace {

// Busy time below a microsecond is carried over to the next operation.
uint64_t owed_ns = 0;

bool finish(uint32_t status, uint64_t busy_ns) {
  owed_ns += busy_ns;
  const uint64_t us = owed_ns / 1000;
  owed_ns %= 1000;
  if (us > 0) quor_hal_cortex_delay_us(static_cast<uint32_t>(us));
  return status == SIM_FLASH_OK;
}

}  // namespace

extern "C" {

bool nvm3_flash_read(uint32_t address, void* data, size_t size) {
  uint64_t busy_ns = 0;
  const uint32_t status = sim_flash_read(address, data, size, &busy_ns);
  return finish(status, busy_ns);
}

bool nvm3_flash_program(uint32_t address, const void* data, size_t size) {
  uint64_t busy_ns = 0;
  const uint32_t status = sim_flash_program(address, data, size, &busy_ns);
  return finish(status, busy_ns);
}

bool nvm3_flash_erase_page(uint32_t address) {
  uint64_t busy_ns = 0;
  const uint32_t status = sim_flash_erase_sector(address, &busy_ns);
  return finish(status, busy_ns);
}

}  // extern "C"
