/*
 * Models a 16550-style UART that is both a bus device and a timed device. Register reads and
 * writes, line callbacks (receive, receive_overrun, cts_changed) and timed events all end in
 * settle(), which lets DMA run, reports RTS changes to the line and pends the interrupt while a
 * cause remains. On transmit, push_tx queues a byte and start_next_byte moves one into the shifter
 * with its end time; next_event reports that time, and on_event calls finish_byte, which hands the
 * byte to the line and starts the next. Received bytes leave through reads of the receive register
 * or through DMA, and the character time-out counts from the last receive activity.
 */
#include "uart_model.h"

#include <algorithm>

#include "board_time.h"
#include "sim/machine.h"
#include "sim/nvic.h"
#include "sim/serial_wire_time.h"
#include "sim/uart_registers.h"

namespace sim {

using namespace sim::uart;

namespace {

// The character time-out runs four character times after the last receive activity.
constexpr uint32_t kCharTimeoutChars = 4;
constexpr uint32_t kLineErrorBits = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;
// Indexed by the two-bit trigger field of the FIFO control register.
constexpr uint32_t kRxTriggerLevels[] = {1, 4, 8, 14};
// Divisor layout: DLF in bits 0 to 5, DLL in bits 6 to 13, DLH from bit 14 up. For example, DLL=1
// and DLF=0x20 give 96, an integer part of 1 and a fraction of 32/64.
constexpr uint32_t kIntegerDivisorShift = 6;
constexpr uint32_t kDlhShift = 14;
constexpr uint32_t kFractionMask = 0x3F;
constexpr uint32_t kByteMask = 0xFF;

}  // namespace

Uart::Uart(const char* name, int irq, bool has_flow_pads)
    : name_(name), irq_(irq), has_flow_pads_(has_flow_pads) {}

uint32_t Uart::divisor() const {
  return (dlh_ << kDlhShift) | (dll_ << kIntegerDivisorShift) | dlf_;
}

// An integer divisor of 0 stops the baud clock.
bool Uart::clocked() const { return (divisor() >> kIntegerDivisorShift) != 0; }

// Without FIFOs each direction holds one byte, as in a plain holding register.
uint32_t Uart::capacity() const { return fifos_enabled_ ? kFifoDepth : 1; }

uint32_t Uart::rx_trigger_level() const {
  return fifos_enabled_ ? kRxTriggerLevels[rx_trigger_] : 1;
}

// With automatic flow control RTS drops once the receive FIFO holds capacity() bytes: 16 with
// FIFOs on, 1 without.
bool Uart::rts_asserted() const {
  if ((mcr_ & kMcrRts) == 0) return false;
  return (mcr_ & kMcrAutoFlowControl) == 0 || rx_fifo_.size() < capacity();
}

bool Uart::cts_allows_sending() const {
  // Without automatic flow control or without flow pads the transmitter is never held; with both
  // and no line connected, it never starts a byte.
  if ((mcr_ & kMcrAutoFlowControl) == 0 || !has_flow_pads_) return true;
  return line_ != nullptr && line_->cts_asserted();
}

uint64_t Uart::char_timeout_time() const {
  // No deadline while the receive FIFO is empty or the baud clock is stopped; otherwise it follows
  // the current divisor.
  if (rx_fifo_.empty() || !clocked()) return kNever;
  return last_rx_activity_ + serial_wire_time_ns(divisor(), kCharTimeoutChars);
}

bool Uart::char_timeout_expired(uint64_t now) const { return now >= char_timeout_time(); }

// Priority order: line errors, character time-out, receive data at the trigger level, transmit
// empty, modem status. Both receive causes need the receive interrupt enabled. With a trigger of 8
// and 5 bytes queued, only the time-out can report them.
uint32_t Uart::interrupt_id(uint64_t now) const {
  if ((ier_ & kIerLineStatus) != 0 && (line_errors_ & kLineErrorBits) != 0) return kIirLineStatus;
  if ((ier_ & kIerRxData) != 0) {
    if (char_timeout_expired(now)) return kIirCharTimeout;
    if (!rx_fifo_.empty() && rx_fifo_.size() >= rx_trigger_level()) return kIirRxData;
  }
  if ((ier_ & kIerTxEmpty) != 0 && tx_empty_pending_) return kIirTxEmpty;
  if ((ier_ & kIerModemStatus) != 0 && delta_cts_) return kIirModemStatus;
  return kIirNone;
}

uint64_t Uart::next_event() const {
  uint64_t next = shifting_ ? shift_end_ : kNever;
  // The character time-out matters only to an enabled receive interrupt; otherwise it is
  // computed when the identification register is read.
  if ((ier_ & kIerRxData) != 0 && !char_timeout_signalled_)
    next = std::min(next, char_timeout_time());
  return next;
}

void Uart::on_event(uint64_t now) {
  if (shifting_ && shift_end_ <= now) finish_byte(now);
  // Marks the time-out as reached so next_event stops scheduling it; interrupt_id still reports it
  // from the clock.
  if (!char_timeout_signalled_ && char_timeout_time() <= now) char_timeout_signalled_ = true;
  settle(now);
}

void Uart::finish_byte(uint64_t now) {
  shifting_ = false;
  // The other end sees the byte before the transmitter samples CTS for the next one.
  if (line_ != nullptr) line_->on_device_byte(shift_byte_, shift_end_);
  start_next_byte(now);
}

void Uart::start_next_byte(uint64_t now) {
  if (shifting_ || tx_fifo_.empty() || !clocked() || !cts_allows_sending()) return;
  shift_byte_ = tx_fifo_.front();
  tx_fifo_.pop_front();
  // A byte that starts the instant the previous one ended, at the same divisor, joins its burst,
  // so its end is burst_start_ plus the wire time of all burst bytes. The third such byte ends at
  // burst_start_ plus three character times. A gap or a divisor change starts a new burst.
  if (burst_bytes_ > 0 && now == shift_end_ && burst_divisor_ == divisor()) {
    ++burst_bytes_;
  } else {
    burst_start_ = now;
    burst_bytes_ = 1;
    burst_divisor_ = divisor();
  }
  shift_end_ = burst_start_ + serial_wire_time_ns(burst_divisor_, burst_bytes_);
  shifting_ = true;
  // Transmit-empty is raised when the last queued byte enters the shifter, while that byte is
  // still on the wire.
  if (tx_fifo_.empty()) tx_empty_pending_ = true;
}

void Uart::push_tx(uint8_t byte, uint64_t now) {
  if (tx_fifo_.size() >= capacity()) return;  // overflow: the byte is lost, as on the chip
  tx_fifo_.push_back(byte);
  tx_empty_pending_ = false;
  start_next_byte(now);
}

uint8_t Uart::pop_rx(uint64_t now) {
  // An empty FIFO reads 0. A read counts as receive activity and restarts the time-out.
  if (rx_fifo_.empty()) return 0;
  const uint8_t byte = rx_fifo_.front().byte;
  rx_fifo_.pop_front();
  last_rx_activity_ = now;
  char_timeout_signalled_ = false;
  return byte;
}

void Uart::receive(uint8_t byte, uint32_t line_errors) {
  const uint64_t now = board_now();
  last_rx_activity_ = now;
  char_timeout_signalled_ = false;
  // A full FIFO drops the byte and only sets overrun; the entry's own errors go into the sticky
  // errors only when the byte is stored. Only the four line-error bits are kept.
  if (rx_fifo_.size() >= capacity()) {
    line_errors_ |= kLsrOverrun;
  } else {
    rx_fifo_.push_back(RxEntry{byte, line_errors & kLineErrorBits});
    line_errors_ |= line_errors & kLineErrorBits;
  }
  settle(now);
}

void Uart::receive_overrun() {
  line_errors_ |= kLsrOverrun;
  settle(board_now());
}

void Uart::cts_changed() {
  const uint64_t now = board_now();
  const bool cts = line_ != nullptr && line_->cts_asserted();
  // Delta CTS is set only when the level differs from the last one recorded; transmission is
  // retried since CTS may now allow it.
  if (cts != last_cts_) {
    last_cts_ = cts;
    delta_cts_ = true;
  }
  start_next_byte(now);
  settle(now);
}

void Uart::set_fifos_enabled(bool enabled) {
  // Switching FIFO mode clears both FIFOs; writing the current mode again clears nothing.
  if (enabled == fifos_enabled_) return;
  fifos_enabled_ = enabled;
  reset_rx_fifo();
  reset_tx_fifo();
}

void Uart::reset_rx_fifo() {
  rx_fifo_.clear();
  char_timeout_signalled_ = false;
}

void Uart::reset_tx_fifo() {
  tx_fifo_.clear();
  tx_empty_pending_ = true;
}

void Uart::settle(uint64_t now) {
  // DMA first: a request it serves may empty the receive FIFO, which keeps RTS up.
  if (dma_request_ && (dma_rx_request() || dma_tx_request())) dma_request_();
  const bool rts = rts_asserted();
  if (rts != rts_out_) {
    rts_out_ = rts;
    if (line_ != nullptr) line_->on_device_rts(rts, now);
  }
  // A level interrupt: pend it while a cause is there. Our own handler reads the identification
  // register until nothing is left, so it needs no second pend.
  if (!Machine::exists()) return;
  Nvic& nvic = Machine::instance().nvic();
  const int exception = Nvic::exception_of_irq(irq_);
  // The interrupt is not pended again while the CPU is already in this UART's exception.
  if (interrupt_id(now) != kIirNone && nvic.ipsr() != static_cast<uint32_t>(exception))
    nvic.set_pending(exception);
}

uint32_t Uart::read(uint32_t offset) {
  const uint64_t now = board_now();
  const bool latch = (lcr_ & kLcrDivisorLatchAccess) != 0;
  uint32_t value = 0;
  // Every register access ends in settle(): reads here have side effects, since the receive
  // register pops, the identification register clears transmit-empty, the line status clears
  // errors and the modem status clears delta CTS.
  switch (offset) {
    case kRbrThrDll: value = latch ? dll_ : pop_rx(now); break;
    case kIerDlh: value = latch ? dlh_ : ier_; break;
    case kIirFcr: {
      const uint32_t id = interrupt_id(now);
      if (id == kIirTxEmpty) tx_empty_pending_ = false;
      // The FIFO status bits are reported only while FIFOs are enabled.
      value = id | (fifos_enabled_ ? kIirFifosEnabled << kIirFifoStatusShift : 0);
      break;
    }
    case kLcr: value = lcr_; break;
    case kMcr: value = mcr_; break;
    case kLsr:
      value = line_errors_;
      if (!rx_fifo_.empty()) value |= kLsrDataReady;
      // Set while any byte still in the FIFO arrived with an error.
      if (std::any_of(rx_fifo_.begin(), rx_fifo_.end(),
                      [](const RxEntry& e) { return e.errors != 0; })) {
        value |= kLsrRxFifoError;
      }
      if (tx_fifo_.empty()) value |= kLsrTxHoldingEmpty;
      // Transmitter empty also needs the shifter idle.
      if (tx_fifo_.empty() && !shifting_) value |= kLsrTxEmpty;
      line_errors_ = 0;
      break;
    case kMsr:
      value = (delta_cts_ ? kMsrDeltaCts : 0) |
              (line_ != nullptr && line_->cts_asserted() ? kMsrCts : 0);
      delta_cts_ = false;
      break;
    case kScr: value = scr_; break;
    case kUsr:
      value = (shifting_ || !tx_fifo_.empty() ? kUsrBusy : 0) |
              (tx_fifo_.size() < capacity() ? kUsrTxFifoNotFull : 0) |
              (tx_fifo_.empty() ? kUsrTxFifoEmpty : 0) |
              (!rx_fifo_.empty() ? kUsrRxFifoNotEmpty : 0) |
              (rx_fifo_.size() >= capacity() ? kUsrRxFifoFull : 0);
      break;
    case kTfl: value = static_cast<uint32_t>(tx_fifo_.size()); break;
    case kRfl: value = static_cast<uint32_t>(rx_fifo_.size()); break;
    case kSfe: value = fifos_enabled_ ? 1 : 0; break;
    case kDlf: value = dlf_; break;
    default: break;
  }
  settle(now);
  return value;
}

void Uart::write(uint32_t offset, uint32_t value) {
  const uint64_t now = board_now();
  const bool latch = (lcr_ & kLcrDivisorLatchAccess) != 0;
  // The divisor latch bit in LCR turns offsets 0 and 1 into DLL and DLH.
  switch (offset) {
    case kRbrThrDll:
      if (latch) {
        dll_ = value & kByteMask;
      } else {
        push_tx(static_cast<uint8_t>(value), now);
      }
      break;
    case kIerDlh:
      if (latch) {
        dlh_ = value & kByteMask;
      } else {
        ier_ = value & (kIerRxData | kIerTxEmpty | kIerLineStatus | kIerModemStatus);
      }
      break;
    case kIirFcr:
      // The enable bit is applied first, so a mode change clears both FIFOs before the reset bits
      // are checked; the trigger level is taken from every write.
      set_fifos_enabled((value & kFcrFifoEnable) != 0);
      if ((value & kFcrRxFifoReset) != 0) reset_rx_fifo();
      if ((value & kFcrTxFifoReset) != 0) reset_tx_fifo();
      rx_trigger_ = (value >> kFcrRxTriggerShift) & 0x3;
      break;
    case kLcr:
      lcr_ = value & kByteMask;
      start_next_byte(now);  // a divisor may just have been set
      break;
    case kMcr:
      // Only the low six bits of MCR are kept.
      mcr_ = value & 0x3F;
      start_next_byte(now);
      break;
    case kScr: scr_ = value & kByteMask; break;
    case kSrr:
      if ((value & kSrrRxFifoReset) != 0) reset_rx_fifo();
      if ((value & kSrrTxFifoReset) != 0) reset_tx_fifo();
      break;
    case kSfe: set_fifos_enabled((value & 1) != 0); break;
    case kDmasa:
      // The request lines follow the FIFO levels; there is no latched request to drop.
      break;
    case kDlf: dlf_ = value & kFractionMask; break;
    default: break;
  }
  settle(now);
}

void Uart::drain_transmitter() {
  // With no line connected nothing is drained and the bytes stay queued. Each byte gets the
  // current time, not its wire time.
  if (line_ == nullptr) return;
  const uint64_t now = board_now();
  if (shifting_) {
    shifting_ = false;
    line_->on_device_byte(shift_byte_, now);
  }
  while (!tx_fifo_.empty()) {
    const uint8_t byte = tx_fifo_.front();
    tx_fifo_.pop_front();
    line_->on_device_byte(byte, now);
  }
}

}  // namespace sim
