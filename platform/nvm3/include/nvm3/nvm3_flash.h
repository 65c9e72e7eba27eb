// The flash under the object store, supplied by the platform: the chip's NOR flash, erased by
// sector (NVM3_FLASH_PAGE_SIZE bytes, to 0xFF), programmed by clearing bits. Each call blocks
// until the part is done. A failure leaves the range in an unknown state.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NVM3_FLASH_PAGE_SIZE 4096u

bool nvm3_flash_read(uint32_t address, void* data, size_t size);
bool nvm3_flash_program(uint32_t address, const void* data, size_t size);
bool nvm3_flash_erase_page(uint32_t address);

#ifdef __cplusplus
}
#endif
