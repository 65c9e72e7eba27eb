// Baud-rate divisor of the UARTs (pure functions, for tests).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// D = floor(4 * core_clock_hz / baud): 16x oversampling with a 6-bit fraction, so the integer
// divisor sits in bits 6 and up and the fraction (64ths) in bits 0..5. `baud` is non-zero.
uint32_t quor_hal_serial_divisor(uint32_t core_clock_hz, uint32_t baud);

// The three divisor latches that hold D.
typedef struct {
  uint32_t dll;  // bits 6..13 of D
  uint32_t dlh;  // bits 14 and up
  uint32_t dlf;  // bits 0..5
} QuorHalSerialDivisorLatches;

QuorHalSerialDivisorLatches quor_hal_serial_divisor_latches(uint32_t divisor);

#ifdef __cplusplus
}
#endif
