// Peripheral clock gates.
//
// Each gate has exactly one owner: the module that enables it is the one that may disable it.
// Enabling a gate that is already on, or disabling one that is off, is a programming error.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One id per clock gate of the chip, 0..106. Only the gates this firmware uses have names; the
// other ids are valid and switch gates nobody here owns (or nothing, where the chip has none).
typedef enum {
  QuorHalBusUSART1_PCLK = 0,
  QuorHalBusUSART1_SCLK = 1,
  QuorHalBusUSART2_PCLK = 2,
  QuorHalBusUSART2_SCLK = 3,
  QuorHalBusUDMA_HCLK = 32,
  QuorHalBusQEI_PCLK = 42,
  QuorHalBusMCPWM_PCLK = 43,
  QuorHalBusHWRNG_PCLK = 45,
  QuorHalBusEGPIO_CLK = 67,
  QuorHalBusUlpEGPIO_CLK_EN = 94,
  QuorHalBusUlpPCLK_UART = 95,
  QuorHalBusUlpSCLK_UART = 96,
  QuorHalBusULPSS_CLK = 97,
  QuorHalBusMax = 107,
} QuorHalBus;

// Where a gate lives: bit `bit` of clock-enable register `reg` (1..4). `reg` 0 means the id has
// no gate and enabling or disabling it does nothing.
typedef struct {
  uint8_t reg;
  uint8_t bit;
} QuorHalBusGate;

// The gate of `bus` (the chip's constant table). An id above 106 gives {0, 0}. Any context.
QuorHalBusGate quor_hal_bus_get_gate(QuorHalBus bus);

// Switch a gate on or off. Crash for an id above 106, when enabling a gate that is on or
// disabling one that is off. Threads and interrupts.
void quor_hal_bus_enable(QuorHalBus bus);
void quor_hal_bus_disable(QuorHalBus bus);

#ifdef __cplusplus
}
#endif
