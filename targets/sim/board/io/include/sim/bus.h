// The board's 32-bit bus as the hardware layer reaches it.
//
// Peripheral registers live at fixed bus addresses (sim/uart_registers.h, sim/udma_registers.h);
// the hardware layer reads and writes them here instead of through pointers. Firmware memory has
// 64-bit host addresses, so a bus master (the DMA engine) sees it through windows: a block of
// memory gets a 32-bit bus address when it is mapped, and the DMA model reads and writes it
// through that address.
//
// Host code; callable from firmware code (threads, interrupts, start-up). Plain C interface.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Register access. An address with no register behind it stops the machine (a bus fault).
uint32_t sim_bus_read32(uint32_t address);
void sim_bus_write32(uint32_t address, uint32_t value);

// The bus address at which `size` bytes (1 to 61,440) of firmware memory at `memory` appear to
// bus masters. A block inside an already mapped window reuses it; the least recently mapped
// window that no running DMA transfer uses is recycled when all are taken. The low 12 bits of
// the bus address equal those of the host address, so alignment is kept.
uint32_t sim_bus_map_memory(const volatile void* memory, uint32_t size);

#ifdef __cplusplus
}
#endif
