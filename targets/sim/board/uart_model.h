// A 16550-compatible UART with 16-byte FIFOs, a fractional divisor, automatic RTS/CTS and DMA
// request lines (register map: sim/uart_registers.h).
//
// Time: a byte takes 10 bit times of the programmed divisor on the wire (serial_wire_time_ns).
// The model has one event per byte leaving the transmitter; back-to-back bytes are timed from
// the start of their burst, so rounding never accumulates. Received bytes come from the line
// at their own times. FIFO levels, status bits and the RTS output change exactly when the bytes
// move.
//
// Flow control: with automatic flow control on, RTS is de-asserted while the receive FIFO is
// full, and the transmitter starts a byte only while CTS is asserted (a byte already on the
// wire completes).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "bus.h"
#include "serial_line.h"
#include "sim/device.h"

namespace sim {

class Uart final : public DeviceModel, public BusDevice {
 public:
  // `irq`: the peripheral interrupt number. `has_flow_pads`: RTS/CTS pads exist (else CTS counts
  // as asserted).
  Uart(const char* name, int irq, bool has_flow_pads);

  void connect(SerialLine* line) { line_ = line; }
  // Called whenever a DMA request of this port may have become active.
  void set_dma_request_hook(std::function<void()> hook) { dma_request_ = std::move(hook); }

  const char* name() const override { return name_; }
  uint64_t next_event() const override;
  void on_event(uint64_t now) override;

  uint32_t read(uint32_t offset) override;
  void write(uint32_t offset, uint32_t value) override;

  // From the line.
  void receive(uint8_t byte, uint32_t line_errors);  // errors: kLsrFraming | kLsrBreak
  void receive_overrun();
  void cts_changed();

  uint32_t divisor() const;
  bool clocked() const;
  bool rts_asserted() const;
  bool dma_rx_request() const { return !rx_fifo_.empty(); }
  bool dma_tx_request() const { return tx_fifo_.size() < capacity(); }

  // The CPU stopped for good but the port keeps sending: hands everything still queued to the
  // line at once.
  void drain_transmitter();

 private:
  struct RxEntry {
    uint8_t byte;
    uint32_t errors;
  };

  uint32_t capacity() const;
  uint32_t rx_trigger_level() const;
  bool cts_allows_sending() const;
  bool char_timeout_expired(uint64_t now) const;
  uint64_t char_timeout_time() const;
  uint32_t interrupt_id(uint64_t now) const;

  void push_tx(uint8_t byte, uint64_t now);
  uint8_t pop_rx(uint64_t now);
  void start_next_byte(uint64_t now);
  void finish_byte(uint64_t now);
  void set_fifos_enabled(bool enabled);
  void reset_rx_fifo();
  void reset_tx_fifo();
  // Call at the end of anything that changed state: RTS output, DMA requests, interrupt line.
  void settle(uint64_t now);

  const char* name_;
  int irq_;
  bool has_flow_pads_;
  SerialLine* line_ = nullptr;
  std::function<void()> dma_request_;

  // Registers.
  uint32_t ier_ = 0;
  uint32_t lcr_ = 0;
  uint32_t mcr_ = 0;
  uint32_t scr_ = 0;
  uint32_t dll_ = 0;
  uint32_t dlh_ = 0;
  uint32_t dlf_ = 0;
  uint32_t rx_trigger_ = 0;
  bool fifos_enabled_ = false;
  uint32_t line_errors_ = 0;  // sticky OE/PE/FE/BI, cleared by reading the line status
  bool tx_empty_pending_ = false;
  bool delta_cts_ = false;
  bool last_cts_ = false;

  std::deque<RxEntry> rx_fifo_;
  uint64_t last_rx_activity_ = 0;
  bool char_timeout_signalled_ = false;

  std::deque<uint8_t> tx_fifo_;
  bool shifting_ = false;
  uint8_t shift_byte_ = 0;
  uint64_t shift_end_ = 0;
  uint64_t burst_start_ = 0;
  uint64_t burst_bytes_ = 0;
  uint32_t burst_divisor_ = 0;

  bool rts_out_ = false;
};

}  // namespace sim
