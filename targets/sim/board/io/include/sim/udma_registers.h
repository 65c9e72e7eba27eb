// Register map of the DMA engine (32 channels, control table in memory), shared by the DMA model
// and the hardware layer (which reaches the registers through sim/bus.h).
//
// The control table holds, per channel, 16 bytes: source end pointer, destination end pointer,
// control word, spare; the primary structures of channels 0..31 come first, the alternate ones
// 512 bytes later. The engine reads a channel's structure whenever it serves the channel and
// writes the control word back as items move.
#pragma once

#include <stdint.h>

namespace sim::udma {

inline constexpr uint32_t kBase = 0x44030000u;
inline constexpr uint32_t kBlockSize = 0x1000u;

inline constexpr uint32_t kStatus = 0x000;                 // bit 0: engine enabled
inline constexpr uint32_t kConfig = 0x004;                 // bit 0: enable the engine
inline constexpr uint32_t kControlBasePointer = 0x008;     // bus address of the control table
inline constexpr uint32_t kAltControlBasePointer = 0x00C;  // read-only
inline constexpr uint32_t kChannelEnableSet = 0x028;       // write 1s to enable; reads enabled
inline constexpr uint32_t kChannelEnableClear = 0x02C;
inline constexpr uint32_t kPrimaryAltSet = 0x030;
inline constexpr uint32_t kPrimaryAltClear = 0x034;
inline constexpr uint32_t kErrorClear = 0x04C;  // reads the bus-error flag, 1 clears it
inline constexpr uint32_t kPeripheralRequestEnable =
    0x080;                                         // per channel: take peripheral requests
inline constexpr uint32_t kDoneStatus = 0x0B0;     // per channel: cycle complete; write 1 to clear
inline constexpr uint32_t kInterruptMask = 0x0B4;  // per channel: completion interrupt enabled

inline constexpr uint32_t kChannelCount = 32;
inline constexpr uint32_t kControlTableBytes = 1024;
inline constexpr uint32_t kControlTableAlignment = 1024;
inline constexpr uint32_t kStructureBytes = 16;
inline constexpr uint32_t kAlternateOffset = 512;

// Control word fields.
inline constexpr uint32_t kCycleTypeMask = 0x7;
inline constexpr uint32_t kCountShift = 4;  // count - 1
inline constexpr uint32_t kCountMask = 0x3FF;
inline constexpr uint32_t kSrcWidthShift = 24;
inline constexpr uint32_t kSrcIncrementShift = 26;
inline constexpr uint32_t kDstWidthShift = 28;
inline constexpr uint32_t kDstIncrementShift = 30;
inline constexpr uint32_t kTwoBitMask = 0x3;
inline constexpr uint32_t kIncrementNone = 3;

inline constexpr uint32_t kCycleStop = 0;
inline constexpr uint32_t kCycleBasic = 1;
inline constexpr uint32_t kCycleAuto = 2;

// Interrupts the engine raises: completion, and a bus error.
inline constexpr int kDoneIrq = 33;
inline constexpr int kErrorIrq = 10;

// The M4 peripheral block's DMA request routing: bit 0 lets the UARTs' requests reach the engine.
inline constexpr uint32_t kM4PeripheralBase = 0x46008000u;
inline constexpr uint32_t kDmaRequestRouting = 0x00;
inline constexpr uint32_t kM4PeripheralBlockSize = 0x100u;

// Peripheral request lines, by channel.
inline constexpr uint32_t kChannelUsart0Rx = 24;
inline constexpr uint32_t kChannelUsart0Tx = 25;
inline constexpr uint32_t kChannelUart1Rx = 26;
inline constexpr uint32_t kChannelUart1Tx = 27;

}  // namespace sim::udma
