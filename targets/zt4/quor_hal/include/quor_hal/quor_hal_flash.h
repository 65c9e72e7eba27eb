// The application core's view of the chip's flash: memory-mapped, read-only here (the object
// store programs and erases through its own flash layer).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies `size` bytes of flash at `address` into `data`. False, with `data` untouched, when the
// range is not flash the core can read. Threads only: the caller waits while the flash is busy.
bool quor_hal_flash_read(uint32_t address, void* data, size_t size);

#ifdef __cplusplus
}
#endif
