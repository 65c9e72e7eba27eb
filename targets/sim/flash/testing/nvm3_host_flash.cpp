/*
 * Routes the NVM3 store's flash calls straight to the process's chip flash, turning each status
 * into a bool and counting out-of-range refusals.
 */
#include "nvm3_host_flash.h"

#include "nvm3/nvm3_flash.h"
#include "sim/flash.h"

namespace sim::flash {

namespace {

uint64_t out_of_range = 0;

// PowerLost also yields false but is not counted.
bool result(Status status) {
  if (status == Status::OutOfRange) out_of_range++;
  return status == Status::Ok;
}

}  // namespace

uint64_t nvm3_host_out_of_range() { return out_of_range; }
void nvm3_host_reset_out_of_range() { out_of_range = 0; }

}  // namespace sim::flash

extern "C" {

bool nvm3_flash_read(uint32_t address, void* data, size_t size) {
  return sim::flash::result(sim::flash::chip().read(address, data, size));
}

bool nvm3_flash_program(uint32_t address, const void* data, size_t size) {
  return sim::flash::result(sim::flash::chip().program(address, data, size));
}

bool nvm3_flash_erase_page(uint32_t address) {
  return sim::flash::result(sim::flash::chip().erase_sector(address));
}

}  // extern "C"
