// Register map of the board's three UARTs and of their clock selection, shared by the UART model
// and the hardware layer (which reaches the registers through sim/bus.h).
//
// The UARTs are 16550-compatible with 16-byte FIFOs, a fractional divisor latch and the usual
// status and reset registers of this family; only what the board uses is modelled.
#pragma once

#include <stdint.h>

namespace sim::uart {

// Register blocks.
inline constexpr uint32_t kUsart0Base = 0x44000000u;
inline constexpr uint32_t kUart1Base = 0x44000C00u;
inline constexpr uint32_t kUlpUartBase = 0x24041800u;
inline constexpr uint32_t kBlockSize = 0x100u;

// Register offsets.
inline constexpr uint32_t kRbrThrDll = 0x00;  // receive buffer / transmit holding / divisor low
inline constexpr uint32_t kIerDlh = 0x04;     // interrupt enable / divisor high
inline constexpr uint32_t kIirFcr = 0x08;     // interrupt identification (read) / FIFO control
inline constexpr uint32_t kLcr = 0x0C;        // line control
inline constexpr uint32_t kMcr = 0x10;        // modem control
inline constexpr uint32_t kLsr = 0x14;        // line status
inline constexpr uint32_t kMsr = 0x18;        // modem status
inline constexpr uint32_t kScr = 0x1C;        // scratch
inline constexpr uint32_t kUsr = 0x7C;        // UART status
inline constexpr uint32_t kTfl = 0x80;        // transmit FIFO level
inline constexpr uint32_t kRfl = 0x84;        // receive FIFO level
inline constexpr uint32_t kSrr = 0x88;        // software reset
inline constexpr uint32_t kSfe = 0x98;        // shadow FIFO enable
inline constexpr uint32_t kDmasa = 0xA8;      // DMA software acknowledge
inline constexpr uint32_t kDlf = 0xC0;        // divisor latch fraction (6 bits)

// Line control.
inline constexpr uint32_t kLcrDivisorLatchAccess = 0x80;
inline constexpr uint32_t kLcr8N1 = 0x03;

// FIFO control (write-only).
inline constexpr uint32_t kFcrFifoEnable = 0x01;
inline constexpr uint32_t kFcrRxFifoReset = 0x02;
inline constexpr uint32_t kFcrTxFifoReset = 0x04;
inline constexpr uint32_t kFcrDmaMode1 = 0x08;
inline constexpr uint32_t kFcrRxTriggerShift = 6;  // 0: 1 char, 1: 1/4, 2: 1/2, 3: 2 less than full

// Interrupt identification: the identification field and the FIFO-status field.
inline constexpr uint32_t kIirIdMask = 0x0F;
inline constexpr uint32_t kIirFifoStatusShift = 6;
inline constexpr uint32_t kIirFifosEnabled = 3;
inline constexpr uint32_t kIirModemStatus = 0x0;
inline constexpr uint32_t kIirNone = 0x1;
inline constexpr uint32_t kIirTxEmpty = 0x2;
inline constexpr uint32_t kIirRxData = 0x4;
inline constexpr uint32_t kIirLineStatus = 0x6;
inline constexpr uint32_t kIirCharTimeout = 0xC;

// Interrupt enable.
inline constexpr uint32_t kIerRxData = 0x01;
inline constexpr uint32_t kIerTxEmpty = 0x02;
inline constexpr uint32_t kIerLineStatus = 0x04;
inline constexpr uint32_t kIerModemStatus = 0x08;

// Modem control.
inline constexpr uint32_t kMcrRts = 0x02;
inline constexpr uint32_t kMcrAutoFlowControl = 0x20;

// Line status.
inline constexpr uint32_t kLsrDataReady = 0x01;
inline constexpr uint32_t kLsrOverrun = 0x02;
inline constexpr uint32_t kLsrParity = 0x04;
inline constexpr uint32_t kLsrFraming = 0x08;
inline constexpr uint32_t kLsrBreak = 0x10;
inline constexpr uint32_t kLsrTxHoldingEmpty = 0x20;
inline constexpr uint32_t kLsrTxEmpty = 0x40;
inline constexpr uint32_t kLsrRxFifoError = 0x80;

// Modem status.
inline constexpr uint32_t kMsrDeltaCts = 0x01;
inline constexpr uint32_t kMsrCts = 0x10;

// UART status.
inline constexpr uint32_t kUsrBusy = 0x01;
inline constexpr uint32_t kUsrTxFifoNotFull = 0x02;
inline constexpr uint32_t kUsrTxFifoEmpty = 0x04;
inline constexpr uint32_t kUsrRxFifoNotEmpty = 0x08;
inline constexpr uint32_t kUsrRxFifoFull = 0x10;

// Software reset.
inline constexpr uint32_t kSrrRxFifoReset = 0x02;
inline constexpr uint32_t kSrrTxFifoReset = 0x04;

inline constexpr uint32_t kFifoDepth = 16;

}  // namespace sim::uart

// Clock selection of the UARTs.
namespace sim::uart_clock {

// The M4 clock configuration: USART0 and UART1 clock source and divider fields, and the status
// bits that say a source switch has completed.
inline constexpr uint32_t kM4ClockBase = 0x46000000u;
inline constexpr uint32_t kUsartClockConfig = 0x00;
inline constexpr uint32_t kClockSwitchStatus = 0x04;
inline constexpr uint32_t kUsart0SourceShift = 0;
inline constexpr uint32_t kUsart0DividerShift = 4;
inline constexpr uint32_t kUart1SourceShift = 8;
inline constexpr uint32_t kUart1DividerShift = 12;
inline constexpr uint32_t kFieldMask = 0xF;
inline constexpr uint32_t kSwitchedUsart0 = 0x1;
inline constexpr uint32_t kSwitchedUart1 = 0x2;

// The ULP clock configuration: ULP UART clock source and divider.
inline constexpr uint32_t kUlpClockBase = 0x24041400u;
inline constexpr uint32_t kUlpUartClockConfig = 0x00;
inline constexpr uint32_t kUlpUartSourceShift = 0;
inline constexpr uint32_t kUlpUartDividerShift = 4;
inline constexpr uint32_t kUlpUartSourceMask = 0x7;
inline constexpr uint32_t kUlpUartDividerMask = 0xFF;

inline constexpr uint32_t kBlockSize = 0x100u;

}  // namespace sim::uart_clock
