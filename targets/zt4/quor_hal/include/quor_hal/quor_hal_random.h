// The application core's hardware random generator.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Switches the generator's clock on. Start-up, once.
void quor_hal_random_init(void);
// Fills `buffer` with `length` random bytes. Threads and interrupts.
void quor_hal_random_fill_buf(uint8_t* buffer, size_t length);

#ifdef __cplusplus
}
#endif
