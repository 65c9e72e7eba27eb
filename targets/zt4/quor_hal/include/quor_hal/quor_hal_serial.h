// The chip's three UARTs: blocking byte output with a time limit, polled byte input, block
// transfers by DMA with completion callbacks, and automatic RTS/CTS flow control.
//
// A port has one owner at a time (quor_hal_serial_control_acquire hands out its handle); the
// owner serialises its own calls, so port operations take no lock. Every operation crashes on
// a null handle. Unless said otherwise they are for threads (and start-up).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  QuorHalSerialIdUsart0 = 0,  // the intercom
  QuorHalSerialIdUart1 = 1,
  QuorHalSerialIdUlpuart = 2,  // the log console by default
  QuorHalSerialIdMax = 3,      // also: no port
} QuorHalSerialId;

typedef enum {
  QuorHalSerialDirectionNone = 0,
  QuorHalSerialDirectionTx = 1,
  QuorHalSerialDirectionRx = 2,
  QuorHalSerialDirectionTxRx = 3,
} QuorHalSerialDirection;

typedef enum {
  QuorHalSerialPinTx = 0,
  QuorHalSerialPinRx = 1,
  QuorHalSerialPinRts = 2,
  QuorHalSerialPinCts = 3,
} QuorHalSerialPin;

typedef enum {
  QuorHalSerialHwFlowControlNone = 0,
  QuorHalSerialHwFlowControlRtsCts = 1,
} QuorHalSerialHwFlowControl;

// Bit flags; a callback may get several at once.
typedef enum {
  QuorHalSerialRxEventData = 1,
  QuorHalSerialRxEventIdle = 2,
  QuorHalSerialRxEventBreak = 4,
  QuorHalSerialRxEventFrameError = 8,
  QuorHalSerialRxEventNoiseError = 16,
  QuorHalSerialRxEventOverrunError = 32,
} QuorHalSerialRxEvent;

typedef enum {
  QuorHalSerialTxEventComplete = 1,
} QuorHalSerialTxEvent;

// One per port, owned by the serial control; clients hold a pointer.
typedef struct {
  uint8_t id;  // QuorHalSerialId
  bool in_use;
} QuorHalSerialHandle;

// Both run in interrupt context and must only signal a thread.
typedef void (*QuorHalSerialRxCallback)(QuorHalSerialHandle* handle, QuorHalSerialRxEvent event,
                                        void* context);
typedef void (*QuorHalSerialTxCallback)(QuorHalSerialHandle* handle, QuorHalSerialTxEvent event,
                                        void* context);

// Takes the port into use: clocks and pads, `baud`, FIFOs on, no flow control, both FIFOs
// cleared. Crashes when the port is already initialised, and with "Invalid serial id" for an id
// that is no port.
void quor_hal_serial_init(QuorHalSerialHandle* handle, uint32_t baud);
// FIFOs off, clocks off, the port no longer initialised. "Invalid serial id" as for init.
void quor_hal_serial_deinit(QuorHalSerialHandle* handle);

// True for 9,600 <= baud <= 11,250,000. Any context.
bool quor_hal_serial_is_baud_rate_supported(QuorHalSerialHandle* handle, uint32_t baud);
// Programs the divisor for `baud` (non-zero) from the core clock; the line stays 8N1.
void quor_hal_serial_set_baud_rate(QuorHalSerialHandle* handle, uint32_t baud);
// RtsCts: RTS follows the receive FIFO (de-asserted while it is full), a de-asserted CTS holds
// the transmitter after the byte on the wire. On USART0 also sets up the RTS and CTS pads.
void quor_hal_serial_set_hw_flow_control(QuorHalSerialHandle* handle,
                                         QuorHalSerialHwFlowControl flow_control);

// Callbacks of the port; null removes one. Any context.
void quor_hal_serial_set_tx_callback(QuorHalSerialHandle* handle, QuorHalSerialTxCallback callback,
                                     void* context);
void quor_hal_serial_set_rx_callback(QuorHalSerialHandle* handle, QuorHalSerialRxCallback callback,
                                     void* context);

// Writes `size` (non-zero) bytes of `buffer` (non-null) into the transmit FIFO, busy-waiting for
// room. One deadline of `timeout_ms` covers the whole call (QuorWaitForever: none); once it has
// passed no further byte is written. Returns the bytes written. Threads and interrupts.
size_t quor_hal_serial_tx(QuorHalSerialHandle* handle, const uint8_t* buffer, size_t size,
                          uint32_t timeout_ms);
// True once the transmit FIFO is empty (the last byte may still be on the wire); false when
// `timeout_ms` passed first, so a timeout of 0 is always false. QuorWaitForever waits without
// limit.
bool quor_hal_serial_tx_wait_complete(QuorHalSerialHandle* handle, uint32_t timeout_ms);

// The receive FIFO holds a byte; read it with quor_hal_serial_rx. Any context.
bool quor_hal_serial_rx_available(QuorHalSerialHandle* handle);
uint8_t quor_hal_serial_rx(QuorHalSerialHandle* handle);

// Empties the transmit FIFO and/or the receive FIFO and waits until they read empty.
void quor_hal_serial_clear(QuorHalSerialHandle* handle, QuorHalSerialDirection direction);

// The input level of the port's pad `pin` (at most QuorHalSerialPinCts, else a crash); false
// for a pad the port does not have. Any context.
bool quor_hal_serial_get_pin_state(QuorHalSerialHandle* handle, QuorHalSerialPin pin);

// Cancels the port's pending DMA requests and installs its DMA completion callbacks, which
// call the port's TX callback with QuorHalSerialTxEventComplete and its RX callback with
// QuorHalSerialRxEventData. Crashes for a port without DMA channels (the ULP UART).
void quor_hal_serial_dma_init(QuorHalSerialHandle* handle);
// Starts one DMA transfer of `size` bytes (1..1024, else a crash) from `buffer` to the port.
// The buffer must stay untouched until the TX callback reports completion. Threads and
// interrupts.
void quor_hal_serial_dma_tx(QuorHalSerialHandle* handle, const uint8_t* buffer, size_t size);
// Starts one DMA reception of exactly `size` bytes (1..1024, else a crash) into `buffer`; the
// RX callback reports completion. Until then the buffer belongs to the DMA. Threads and
// interrupts.
void quor_hal_serial_dma_rx_start(QuorHalSerialHandle* handle, uint8_t* buffer, size_t size);

#ifdef __cplusplus
}
#endif
