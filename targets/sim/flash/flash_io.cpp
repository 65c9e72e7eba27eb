// sim/flash_io.h over the process's chip flash.
#include "sim/flash_io.h"

#include "sim/flash.h"

namespace {

// Maps the model's status to the C codes; a value outside the three enumerators falls through to
// OUT_OF_RANGE.
uint32_t code(sim::flash::Status status) {
  switch (status) {
    case sim::flash::Status::Ok: return SIM_FLASH_OK;
    case sim::flash::Status::OutOfRange: return SIM_FLASH_OUT_OF_RANGE;
    case sim::flash::Status::PowerLost: return SIM_FLASH_POWER_LOST;
  }
  return SIM_FLASH_OUT_OF_RANGE;
}

// busy_ns may be null. The busy time is read back after the operation, and each operation clears
// it first, so a refused call reports 0.
uint32_t finish(sim::flash::Status status, uint64_t* busy_ns) {
  if (busy_ns != nullptr) *busy_ns = sim::flash::chip().last_busy_ns();
  return code(status);
}

}  // namespace

extern "C" {

uint32_t sim_flash_sector_size(void) { return sim::flash::kSectorSize; }

uint32_t sim_flash_read(uint32_t address, void* data, size_t size, uint64_t* busy_ns) {
  return finish(sim::flash::chip().read(address, data, size), busy_ns);
}

uint32_t sim_flash_program(uint32_t address, const void* data, size_t size, uint64_t* busy_ns) {
  return finish(sim::flash::chip().program(address, data, size), busy_ns);
}

uint32_t sim_flash_erase_sector(uint32_t address, uint64_t* busy_ns) {
  return finish(sim::flash::chip().erase_sector(address), busy_ns);
}

}  // extern "C"
