/*
 * Decodes the encoder phases into a wrapping 16-bit position and latches start, change and stop
 * status bits, setting the decoder's interrupt pending whenever a latched bit is enabled. Each
 * phase change restarts the stop timer, whose event fires kStopAfter after the last change.
 */
#include "qei_model.h"

#include "sim/nvic.h"

namespace sim::board_detail {

uint64_t QeiModel::next_event() const { return moving_ ? last_change_ + kStopAfter : kNever; }

void QeiModel::on_event(uint64_t /*now*/) {
  moving_ = false;
  raise(kStop);
}

void QeiModel::configure(uint16_t position_limit, bool index_enabled, uint8_t filter) {
  configured_ = true;
  position_limit_ = position_limit;
  index_enabled_ = index_enabled;
  filter_ = filter;
}

void QeiModel::phases(bool a, bool b) {
  const bool a_rose = a && !a_;
  const bool changed = a != a_ || b != b_;
  a_ = a;
  b_ = b;
  if (!configured_ || !changed) return;
  uint32_t sources = 0;
  if (!moving_) {
    moving_ = true;
    sources |= kStart;
  }
  last_change_ = Machine::instance().now_ns();
  // Counting only on A's rising edge gives one count per quadrature cycle; B high at that edge
  // counts down.
  if (a_rose) {
    // The counter is 16 bits wide and wraps; the position limit bounds index counting only.
    position_ = static_cast<uint16_t>(b ? position_ - 1 : position_ + 1);
    sources |= kChange;
  }
  raise(sources);
}

void QeiModel::raise(uint32_t sources) {
  status_ |= sources;
  if ((status_ & enabled_) != 0) {
    Machine::instance().nvic().set_pending(Nvic::exception_of_irq(kIrq));
  }
}

}  // namespace sim::board_detail
