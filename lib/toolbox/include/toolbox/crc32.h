// CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320), as stored with key records.
// Reentrant; threads and interrupts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Continues `crc` over `size` bytes of `buffer`: pass 0 to start, or a previous result to cover
// data that follows it. A size of 0 returns `crc` unchanged.
uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size);

#ifdef __cplusplus
}
#endif
