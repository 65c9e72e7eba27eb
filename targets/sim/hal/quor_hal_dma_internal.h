// The DMA engine's control structure, computed from a transfer (pure functions, for tests).
#pragma once

#include <stdint.h>

#include "quor_hal/quor_hal_dma.h"

#ifdef __cplusplus
extern "C" {
#endif

// Cycle type in bits 0..2, count - 1 in bits 4..13, source width 24..25, source increment
// 26..27, destination width 28..29, destination increment 30..31.
uint32_t quor_hal_dma_control_word(const QuorHalDmaTransfer* transfer);

// The end pointer of `count` items from `address`: the address itself when it does not
// increment, else the address of the last item (address + ((count - 1) << width)).
uint32_t quor_hal_dma_end_address(uint32_t address, uint32_t count, QuorHalDmaDataWidth width,
                                  QuorHalDmaAddressIncrement increment);

#ifdef __cplusplus
}
#endif
