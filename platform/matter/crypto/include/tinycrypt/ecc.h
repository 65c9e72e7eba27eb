// The curve library's random source, the one call of it the Matter port makes: the platform
// manager installs a source guarded by its own mutex at stack start-up, and every P-256 key
// generation and signature of chip::Crypto draws from it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fills `size` bytes at `dest`; returns non-zero on success, 0 when no random bytes could be had.
typedef int (*uECC_RNG_Function)(uint8_t* dest, unsigned int size);

// Installs the random source (null: chip::Crypto::DRBG_get_bytes is used directly). Any thread;
// installing is one pointer store, meant for start-up.
void uECC_set_rng(uECC_RNG_Function rng_function);
// The installed source, null when none is.
uECC_RNG_Function uECC_get_rng(void);

#ifdef __cplusplus
}
#endif
