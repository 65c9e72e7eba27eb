// The chip's flash as the firmware's flash layer reaches it (the model of sim/flash.h).
//
// The one simulator header the flash layer includes. Each call runs on the simulated CPU and
// reports how long the part was busy (`busy_ns`); the caller waits that long, as the chip's
// core waits for the flash controller. NOR rules: erase by 4 KiB sector to 0xFF, programming
// only clears bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SIM_FLASH_OK = 0,
  SIM_FLASH_OUT_OF_RANGE = 1,  // outside the chip's flash regions, or a misaligned erase
  SIM_FLASH_POWER_LOST = 2,    // power was cut: nothing more reaches the part
};

uint32_t sim_flash_sector_size(void);
uint32_t sim_flash_read(uint32_t address, void* data, size_t size, uint64_t* busy_ns);
uint32_t sim_flash_program(uint32_t address, const void* data, size_t size, uint64_t* busy_ns);
uint32_t sim_flash_erase_sector(uint32_t address, uint64_t* busy_ns);

#ifdef __cplusplus
}
#endif
