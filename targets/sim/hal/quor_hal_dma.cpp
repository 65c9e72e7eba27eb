// The DMA engine: control table, channel programming and the completion interrupt.
#include "quor_hal/quor_hal_dma.h"

#include <string.h>

#include "cmsis/cortex_m4.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor_hal/quor_hal_bus.h"
#include "quor_hal_dma_internal.h"
#include "sim/bus.h"
#include "sim/udma_registers.h"

namespace {

namespace udma = sim::udma;

// Vector of the completion interrupt; error_handler goes on two other lines in
// quor_hal_dma_init_early.
constexpr IRQn_Type kDoneIrq = 33;
constexpr IRQn_Type kErrorIrq = 10;
constexpr IRQn_Type kSecondErrorIrq = 31;
constexpr uint32_t kDoneIrqPriority = 10;
constexpr uint32_t kChannelCount = 32;
constexpr uint32_t kWordsPerStructure = 4;  // source end, destination end, control, spare
constexpr uint32_t kRoutingEnable = 1u << 0;
constexpr uint32_t kEngineEnable = 1u << 0;

// Callback and context of one channel, called from done_handler when that channel's done bit is
// set.
struct ChannelCallback {
  QuorHalDmaCallback callback;
  void* context;
};

// Zero-initialised static storage. A channel whose callback was never set has nullptr here, so
// done_handler skips the call but still clears the done bit.
ChannelCallback callbacks[kChannelCount];

// Primary and alternate structures of the 32 channels, where the engine wants them.
alignas(udma::kControlTableAlignment) uint32_t
    control_table[udma::kControlTableBytes / sizeof(uint32_t)];
// The engine's layout: 16 bytes a structure, a primary and an alternate one per channel.
static_assert(kWordsPerStructure * sizeof(uint32_t) == 16);
// 2 × 32 × 16 = 1024 bytes. quor_hal_dma_init_channel writes only the structure at channel × 4
// words.
static_assert(sizeof(control_table) == 2 * kChannelCount * 16 && sizeof(control_table) == 1024);

// Register offsets are relative to udma::kBase and reach the engine through the simulated bus.
uint32_t read(uint32_t offset) { return sim_bus_read32(udma::kBase + offset); }
void write(uint32_t offset, uint32_t value) { sim_bus_write32(udma::kBase + offset, value); }

// Channels are served in ascending order; each done bit is cleared after its callback, and a
// channel that completes meanwhile pends the interrupt again.
void done_handler() {
  const uint32_t done = read(udma::kDoneStatus);
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
    const uint32_t mask = 1u << channel;
    if ((done & mask) == 0) continue;
    // The callback is read plainly; the context is read with acquire, which pairs with the release
    // store in quor_hal_dma_set_callback.
    const QuorHalDmaCallback callback = callbacks[channel].callback;
    if (callback != nullptr)
      callback(__atomic_load_n(&callbacks[channel].context, __ATOMIC_ACQUIRE));
    // Only this channel's bit is written, so the done bits of other channels stay set.
    write(udma::kDoneStatus, mask);
  }
}

void error_handler() { quor_crash("DMA error"); }

}  // namespace

extern "C" {

// Example: a count of 1024 puts 1023 in bits 4..13, which is 0x3FF0; the cycle type fills the low
// bits and the four width and increment enums are shifted into place unchanged.
uint32_t quor_hal_dma_control_word(const QuorHalDmaTransfer* transfer) {
  return (static_cast<uint32_t>(transfer->type) & udma::kCycleTypeMask) |
         (((transfer->count - 1) & udma::kCountMask) << udma::kCountShift) |
         (static_cast<uint32_t>(transfer->src_width) << udma::kSrcWidthShift) |
         (static_cast<uint32_t>(transfer->src_increment) << udma::kSrcIncrementShift) |
         (static_cast<uint32_t>(transfer->dst_width) << udma::kDstWidthShift) |
         (static_cast<uint32_t>(transfer->dst_increment) << udma::kDstIncrementShift);
}

uint32_t quor_hal_dma_end_address(uint32_t address, uint32_t count, QuorHalDmaDataWidth width,
                                  QuorHalDmaAddressIncrement increment) {
  if (increment == QuorHalDmaAddressIncrementNone) return address;
  // Example: 4 words from 0x20001000, with the 32-bit width giving a shift of 2, end at 0x20001000
  // + (3 << 2) = 0x2000100C.
  return address + ((count - 1) << static_cast<uint32_t>(width));
}

uint32_t quor_hal_dma_address_of(const volatile void* memory, size_t size) {
  return sim_bus_map_memory(memory, static_cast<uint32_t>(size));
}

// A channel number of 32 or more fails the check before any table entry is touched.
void quor_hal_dma_set_callback(uint32_t channel, QuorHalDmaCallback callback, void* context) {
  quor_check(channel < kChannelCount);
  callbacks[channel].callback = callback;
  __atomic_store_n(&callbacks[channel].context, context, __ATOMIC_RELEASE);
}

void quor_hal_dma_init_channel(uint32_t channel, const QuorHalDmaTransfer* transfer) {
  quor_check(channel < kChannelCount && transfer != nullptr);
  const uint32_t mask = 1u << channel;
  uint32_t* structure = &control_table[channel * kWordsPerStructure];

  // Programming happens inside a critical section, so no interrupt runs between disabling the
  // channel and enabling it again.
  QUOR_CRITICAL_ENTER();
  // The channel is disabled before its structure is rewritten, and it uses the primary structure
  // once the alternate bit is cleared.
  write(udma::kChannelEnableClear, mask);
  write(udma::kPrimaryAltClear, mask);
  // Read-modify-write, so the request-enable bits of the other channels are kept; the interrupt
  // mask below works the same way.
  write(udma::kPeripheralRequestEnable, read(udma::kPeripheralRequestEnable) | mask);
  structure[0] = quor_hal_dma_end_address(transfer->src_address, transfer->count,
                                          transfer->src_width, transfer->src_increment);
  structure[1] = quor_hal_dma_end_address(transfer->dst_address, transfer->count,
                                          transfer->dst_width, transfer->dst_increment);
  structure[2] = quor_hal_dma_control_word(transfer);
  // The routing enable sits outside the engine's base and is set again on every call; the OR
  // leaves its other bits alone.
  const uint32_t routing = udma::kM4PeripheralBase + udma::kDmaRequestRouting;
  sim_bus_write32(routing, sim_bus_read32(routing) | kRoutingEnable);
  write(udma::kChannelEnableSet, mask);
  write(udma::kInterruptMask, read(udma::kInterruptMask) | mask);
  QUOR_CRITICAL_EXIT();
}

// Order matters: the engine's clock is gated on before any of its registers are written, and the
// table is zeroed before its bus address is handed to the engine.
void quor_hal_dma_init_early(void) {
  quor_hal_bus_enable(QuorHalBusUDMA_HCLK);
  memset(control_table, 0, sizeof(control_table));
  write(udma::kControlBasePointer, quor_hal_dma_address_of(control_table, sizeof(control_table)));
  write(udma::kConfig, kEngineEnable);

  // Handlers are installed before each line is enabled, so a pending interrupt never reaches an
  // empty vector.
  NVIC_SetVector(kErrorIrq, error_handler);
  NVIC_SetVector(kSecondErrorIrq, error_handler);
  NVIC_EnableIRQ(kErrorIrq);
  NVIC_EnableIRQ(kSecondErrorIrq);
  NVIC_SetVector(kDoneIrq, done_handler);
  NVIC_SetPriority(kDoneIrq, kDoneIrqPriority);
  NVIC_EnableIRQ(kDoneIrq);
}

}  // extern "C"
