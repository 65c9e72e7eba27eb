/*
 * Carries bytes between USART0's model and the attached peer. Peer bytes wait in a queue and go
 * onto the wire one at a time, only while the device's RTS is asserted and its UART is clocked.
 * Each one lands in the device's receiver when its wire time ends, and that event starts the next.
 * Device bytes go straight to the peer, or into a 16-byte FIFO while it stops reading. Every
 * change that can alter the device's CTS goes through cts_changed, which tells the pad hook first
 * and then the UART.
 */
#include "intercom_line.h"

#include "board_time.h"
#include "sim/serial_wire_time.h"

namespace sim {

namespace {

constexpr uint8_t kCorruptedBit = 0x10;

}  // namespace

void IntercomLine::on_event(uint64_t now) {
  if (!in_flight_ || flight_end_ > now) return;
  in_flight_ = false;
  // The device takes the byte (its RTS may drop) before the peer samples RTS for the next one.
  uart_.receive(flight_byte_, 0);
  start_next_byte(now);
}

void IntercomLine::start_next_byte(uint64_t now) {
  if (in_flight_ || outgoing_.empty() || !uart_.rts_asserted() || !uart_.clocked()) return;
  flight_byte_ = outgoing_.front();
  outgoing_.pop_front();
  if (corrupt_next_) {
    flight_byte_ ^= kCorruptedBit;
    corrupt_next_ = false;
  }
  // The peer runs at the rate the device's port is programmed for.
  if (burst_bytes_ > 0 && now == flight_end_ && burst_divisor_ == uart_.divisor()) {
    ++burst_bytes_;
  } else {
    burst_start_ = now;
    burst_bytes_ = 1;
    burst_divisor_ = uart_.divisor();
  }
  flight_end_ = burst_start_ + serial_wire_time_ns(burst_divisor_, burst_bytes_);
  in_flight_ = true;
}

void IntercomLine::cts_changed() {
  if (cts_pad_hook_) cts_pad_hook_(cts_asserted());
  uart_.cts_changed();
}

void IntercomLine::on_device_byte(uint8_t byte, uint64_t time_ns) {
  if (peer_ == nullptr) return;
  if (stop_reading_) {
    // A byte that finds the FIFO full is lost (an overrun on the peer's side).
    if (peer_fifo_.size() < kPeerFifoDepth) peer_fifo_.push_back(byte);
    // Only the byte that fills the FIFO reports the CTS drop; later bytes are dropped without
    // another call.
    if (peer_fifo_.size() == kPeerFifoDepth) cts_changed();
    return;
  }
  peer_->on_byte(byte, time_ns);
}

bool IntercomLine::cts_asserted() const {
  return peer_ != nullptr && peer_rts_ && !hold_cts_ && peer_fifo_.size() < kPeerFifoDepth;
}

void IntercomLine::on_device_rts(bool asserted, uint64_t time_ns) {
  if (peer_ != nullptr) peer_->on_device_rts(asserted, time_ns);
  if (asserted) start_next_byte(time_ns);
}

void IntercomLine::attach(Usart0Peer* peer) {
  peer_ = peer;
  peer_rts_ = peer != nullptr;
  outgoing_.clear();
  peer_fifo_.clear();
  cts_changed();
}

void IntercomLine::set_peer_rts(bool asserted) {
  peer_rts_ = asserted;
  cts_changed();
}

void IntercomLine::send(const uint8_t* data, size_t size) {
  if (peer_ == nullptr || data == nullptr) return;
  outgoing_.insert(outgoing_.end(), data, data + size);
  start_next_byte(board_now());
}

void IntercomLine::hold_cts(bool hold) {
  hold_cts_ = hold;
  cts_changed();
}

void IntercomLine::stop_reading(bool stop) {
  stop_reading_ = stop;
  if (!stop) {
    const uint64_t now = board_now();
    // A peer's on_byte may detach it or stop reading again, so both are checked before each byte.
    while (!peer_fifo_.empty() && peer_ != nullptr && !stop_reading_) {
      const uint8_t byte = peer_fifo_.front();
      peer_fifo_.pop_front();
      peer_->on_byte(byte, now);
    }
  }
  cts_changed();
}

}  // namespace sim
