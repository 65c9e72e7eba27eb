// What is wired to a UART's pads: the other end of its TX, RX, RTS and CTS lines.
#pragma once

#include <cstdint>

namespace sim {

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // A byte left the UART: its stop bit ended at `time_ns`.
  virtual void on_device_byte(uint8_t byte, uint64_t time_ns) = 0;
  // The UART's CTS input: true while the other end lets it send.
  virtual bool cts_asserted() const = 0;
  // The UART's RTS output changed; true while it can take bytes.
  virtual void on_device_rts(bool asserted, uint64_t time_ns) = 0;
};

}  // namespace sim
