// The DMA engine: 32 channels with a control structure each in a table in memory, completion
// callbacks per channel. The serial ports use channels 24..27.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  QuorHalDmaChannelSrcUsart0 = 24,
  QuorHalDmaChannelDstUsart0 = 25,
  QuorHalDmaChannelSrcUart1 = 26,
  QuorHalDmaChannelDstUart1 = 27,
  QuorHalDmaChannelMax = 32,
} QuorHalDmaChannel;

typedef enum {
  QuorHalDmaTransferTypeStop = 0,
  QuorHalDmaTransferTypeSimple = 1,
  QuorHalDmaTransferTypeAuto = 2,
  QuorHalDmaTransferTypePingPong = 3,
  QuorHalDmaTransferTypeMemScatterGather = 4,
  QuorHalDmaTransferTypeMemAltScatterGather = 5,
  QuorHalDmaTransferTypePeriScatterGather = 6,
} QuorHalDmaTransferType;

typedef enum {
  QuorHalDmaDataWidth8 = 0,
  QuorHalDmaDataWidth16 = 1,
  QuorHalDmaDataWidth32 = 2,
} QuorHalDmaDataWidth;

typedef enum {
  QuorHalDmaAddressIncrement8 = 0,
  QuorHalDmaAddressIncrement16 = 1,
  QuorHalDmaAddressIncrement32 = 2,
  QuorHalDmaAddressIncrementNone = 3,
} QuorHalDmaAddressIncrement;

// Addresses are the engine's (quor_hal_dma_address_of); `count` items of 1..1024.
typedef struct {
  uint32_t src_address;
  uint32_t dst_address;
  uint32_t count;
  QuorHalDmaTransferType type;
  QuorHalDmaDataWidth src_width;
  QuorHalDmaDataWidth dst_width;
  QuorHalDmaAddressIncrement src_increment;
  QuorHalDmaAddressIncrement dst_increment;
} QuorHalDmaTransfer;

// Runs in interrupt context when the channel's transfer completed.
typedef void (*QuorHalDmaCallback)(void* context);

// Clock, control table and engine on, completion interrupt enabled. Hardware start-up, before
// the scheduler.
void quor_hal_dma_init_early(void);

// The callback of `channel` (at most 31, else a crash); null removes it. Threads and
// interrupts.
void quor_hal_dma_set_callback(uint32_t channel, QuorHalDmaCallback callback, void* context);

// Programs `channel` (at most 31) for `transfer` (non-null) and enables it; the transfer runs as
// the peripheral requests items. Threads and interrupts.
void quor_hal_dma_init_channel(uint32_t channel, const QuorHalDmaTransfer* transfer);

// The address at which the engine reaches `size` bytes of memory at `memory`. Any context.
uint32_t quor_hal_dma_address_of(const volatile void* memory, size_t size);

#ifdef __cplusplus
}
#endif
