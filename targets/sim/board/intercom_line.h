// USART0's line to the peer (sim/intercom_line.h): the peer's transmitter, with the device's
// RTS as its CTS, and the peer's receive side with its RTS.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "serial_line.h"
#include "sim/device.h"
#include "sim/intercom_line.h"
#include "uart_model.h"

namespace sim {

class IntercomLine final : public DeviceModel, public SerialLine {
 public:
  // The peer's receive FIFO, which fills while it stops reading.
  static constexpr size_t kPeerFifoDepth = 16;

  explicit IntercomLine(Uart& uart) : uart_(uart) {}

  const char* name() const override { return "intercom"; }
  uint64_t next_event() const override { return in_flight_ ? flight_end_ : kNever; }
  void on_event(uint64_t now) override;

  void on_device_byte(uint8_t byte, uint64_t time_ns) override;
  bool cts_asserted() const override;
  void on_device_rts(bool asserted, uint64_t time_ns) override;

  void attach(Usart0Peer* peer);
  void set_peer_rts(bool asserted);
  void send(const uint8_t* data, size_t size);
  size_t queued() const { return outgoing_.size() + (in_flight_ ? 1 : 0); }

  // Told the device's CTS level whenever it may have changed (the line drives the CTS pad).
  void set_cts_pad_hook(std::function<void(bool asserted)> hook) {
    cts_pad_hook_ = std::move(hook);
  }

  void corrupt_next_byte() { corrupt_next_ = true; }
  void hold_cts(bool hold);
  void stop_reading(bool stop);

 private:
  void start_next_byte(uint64_t now);
  void cts_changed();

  Uart& uart_;
  Usart0Peer* peer_ = nullptr;
  bool peer_rts_ = false;
  bool hold_cts_ = false;
  bool stop_reading_ = false;
  bool corrupt_next_ = false;
  std::deque<uint8_t> peer_fifo_;
  std::function<void(bool)> cts_pad_hook_;

  // Peer to device.
  std::deque<uint8_t> outgoing_;
  bool in_flight_ = false;
  uint8_t flight_byte_ = 0;
  uint64_t flight_end_ = 0;
  uint64_t burst_start_ = 0;
  uint64_t burst_bytes_ = 0;
  uint32_t burst_divisor_ = 0;
};

}  // namespace sim
