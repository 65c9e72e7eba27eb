/*
 * Models a 32-channel DMA engine whose control structures (source end, destination end, control
 * word) live in firmware memory reached through the bus's host memory. Every register write,
 * routing write and UART request calls serve(), which walks the enabled channels in order and
 * moves items while a channel's request is active, writing back the updated control word before
 * each move. finish() and fail() record completions and errors in the newly_* fields, and
 * raise_interrupts() turns them into pended done and error interrupts once per serve() call.
 */
#include "udma_model.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "sim/machine.h"
#include "sim/nvic.h"
#include "sim/udma_registers.h"

namespace sim {

using namespace sim::udma;

namespace {

constexpr uint32_t bit(uint32_t channel) { return 1u << channel; }
// Extracts the two-bit field at `shift`.
constexpr uint32_t field(uint32_t word, uint32_t shift) { return (word >> shift) & kTwoBitMask; }
// Width codes 0, 1 and 2 give 1, 2 and 4 bytes (1 << code); code 3 is rejected.
constexpr uint32_t kWidthCount = 3;  // 8, 16 and 32 bits

}  // namespace

Udma::Udma(Bus& bus) : bus_(bus) {}

void Udma::set_request_line(uint32_t channel, std::function<bool()> active) {
  // std::array::at throws for a channel number of 32 or more.
  request_lines_.at(channel) = std::move(active);
}

uint8_t* Udma::structure_memory(uint32_t channel) const {
  // The alternate bit of a channel selects the structure kAlternateOffset past its primary one.
  const uint32_t offset =
      channel * kStructureBytes + ((alternate_ & bit(channel)) != 0 ? kAlternateOffset : 0);
  return control_table_ + offset;
}

Udma::Structure Udma::load(uint32_t channel) const {
  Structure s{};
  // Read fresh on every use, so firmware edits to the table take effect at the next item.
  std::memcpy(&s, structure_memory(channel), sizeof(s));
  return s;
}

void Udma::store_control(uint32_t channel, uint32_t control) {
  std::memcpy(structure_memory(channel) + offsetof(Structure, control), &control, sizeof(control));
}

bool Udma::takes_requests(uint32_t channel) const {
  // A channel moves items only with the engine enabled, a table mapped, the channel and its
  // peripheral request enabled, routing on and its request line active.
  return engine_enabled_ && control_table_ != nullptr && (enabled_ & bit(channel)) != 0 &&
         routing_.enabled() && (peripheral_requests_ & bit(channel)) != 0 &&
         request_lines_[channel] && request_lines_[channel]();
}

void Udma::request() { serve(); }

void Udma::serve() {
  // Moving an item pokes the peripheral, which may request again: serve that in this loop.
  if (serving_) {
    serve_again_ = true;
    return;
  }
  serving_ = true;
  do {
    serve_again_ = false;
    // In channel order, skipping the disabled ones (a request comes for every byte a UART
    // moves, and most channels are off); a channel a move enables later in the pass is served.
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
      // Skips disabled channels with a trailing-zero count. With enabled_ = 0b10100, channel 0
      // jumps to 2, then 3 jumps to 4, then at 5 nothing is left and the loop stops.
      const uint32_t rest = enabled_ >> channel;
      if (rest == 0) break;
      channel += static_cast<uint32_t>(__builtin_ctz(rest));
      serve_channel(channel);
    }
  } while (serve_again_);
  serving_ = false;
  raise_interrupts();
}

void Udma::serve_channel(uint32_t channel) {
  bool first = true;
  while ((enabled_ & bit(channel)) != 0) {
    Structure s = load(channel);
    const uint32_t cycle = s.control & kCycleTypeMask;
    // A basic cycle moves one item per request; an auto cycle runs to the end on one request.
    const bool requested = takes_requests(channel);
    // The first item always needs an active request; an auto cycle then continues without one.
    if (!(requested || (cycle == kCycleAuto && !first))) return;
    first = false;
    // A stop cycle with an active request completes the channel without moving anything.
    if (cycle == kCycleStop) {
      finish(channel);
      return;
    }
    const uint32_t src_width = field(s.control, kSrcWidthShift);
    const uint32_t dst_width = field(s.control, kDstWidthShift);
    if ((cycle != kCycleBasic && cycle != kCycleAuto) || src_width >= kWidthCount ||
        dst_width >= kWidthCount) {
      fail(channel);
      return;
    }
    // The count field holds items left minus one. The increment code is a shift, so with 4 items
    // left and a byte increment the source is src_end - 3, and the last item reads src_end itself.
    const uint32_t remaining = ((s.control >> kCountShift) & kCountMask) + 1;
    const uint32_t src_inc = field(s.control, kSrcIncrementShift);
    const uint32_t dst_inc = field(s.control, kDstIncrementShift);
    const uint32_t src =
        src_inc == kIncrementNone ? s.src_end : s.src_end - ((remaining - 1) << src_inc);
    const uint32_t dst =
        dst_inc == kIncrementNone ? s.dst_end : s.dst_end - ((remaining - 1) << dst_inc);
    // The control word goes back before the item moves: the move may start this channel anew.
    const uint32_t next_control = remaining == 1
                                      ? s.control & ~((kCountMask << kCountShift) | kCycleTypeMask)
                                      : s.control - (1u << kCountShift);
    store_control(channel, next_control);
    // The item is read at the source width and written at the destination width, value unchanged.
    const std::optional<uint32_t> value = bus_.read(src, 1u << src_width);
    if (!value || !bus_.write(dst, 1u << dst_width, *value)) {
      fail(channel);
      return;
    }
    if (remaining == 1) {
      finish(channel);
      return;
    }
  }
}

void Udma::finish(uint32_t channel) {
  enabled_ &= ~bit(channel);
  // done_ stays set until the firmware writes the bit to the done status register.
  done_ |= bit(channel);
  newly_done_ |= bit(channel);
  if (Machine::exists() && Machine::instance().tracing()) {
    Machine::instance().trace("udma done " + std::to_string(channel));
  }
}

void Udma::fail(uint32_t channel) {
  enabled_ &= ~bit(channel);
  // The error flag stays set until bit 0 is written to the error-clear register.
  bus_error_ = true;
  newly_failed_ = true;
  if (Machine::exists() && Machine::instance().tracing()) {
    Machine::instance().trace("udma bus error " + std::to_string(channel));
  }
}

void Udma::raise_interrupts() {
  // Done bits are filtered by the interrupt mask; the error interrupt is not masked.
  const uint32_t done = newly_done_ & interrupt_mask_;
  const bool failed = newly_failed_;
  newly_done_ = 0;
  newly_failed_ = false;
  if (!Machine::exists()) return;
  // Each completion pends the interrupt: the handler reads the done bits once, so one that
  // arrives while it runs needs a run of its own.
  if (done != 0) Machine::instance().nvic().set_pending(Nvic::exception_of_irq(kDoneIrq));
  if (failed) Machine::instance().nvic().set_pending(Nvic::exception_of_irq(kErrorIrq));
}

bool Udma::uses_bus_range(uint32_t first, uint32_t end) const {
  if (control_table_ == nullptr) return false;
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
    if ((enabled_ & bit(channel)) == 0) continue;
    const Structure s = load(channel);
    // Only the end pointers are compared, not the whole ranges the transfers cover.
    if ((s.src_end >= first && s.src_end < end) || (s.dst_end >= first && s.dst_end < end))
      return true;
  }
  return false;
}

uint32_t Udma::read(uint32_t offset) {
  switch (offset) {
    case kStatus: return engine_enabled_ ? 1 : 0;
    case kControlBasePointer: return control_base_;
    case kAltControlBasePointer: return control_base_ + kAlternateOffset;
    case kChannelEnableSet: return enabled_;
    case kPrimaryAltSet: return alternate_;
    case kErrorClear: return bus_error_ ? 1 : 0;
    case kPeripheralRequestEnable: return peripheral_requests_;
    case kDoneStatus: return done_;
    case kInterruptMask: return interrupt_mask_;
    default: return 0;
  }
}

void Udma::write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case kConfig: engine_enabled_ = (value & 1) != 0; break;
    case kControlBasePointer:
      // The engine ignores the low address bits of its table.
      control_base_ = value & ~(kControlTableAlignment - 1);
      control_table_ = bus_.host_memory(control_base_, kControlTableBytes);
      if (control_table_ == nullptr) newly_failed_ = bus_error_ = true;
      break;
    case kChannelEnableSet: enabled_ |= value; break;
    case kChannelEnableClear: enabled_ &= ~value; break;
    case kPrimaryAltSet: alternate_ |= value; break;
    case kPrimaryAltClear: alternate_ &= ~value; break;
    case kErrorClear:
      if ((value & 1) != 0) bus_error_ = false;
      break;
    case kPeripheralRequestEnable: peripheral_requests_ = value; break;
    case kDoneStatus: done_ &= ~value; break;
    case kInterruptMask:
      // Unmasking a channel that is already done reports it now.
      newly_done_ |= done_ & value & ~interrupt_mask_;
      interrupt_mask_ = value;
      break;
    default: break;
  }
  // Every write ends in serve(), whatever register it touched.
  serve();
}

uint32_t Udma::Routing::read(uint32_t offset) {
  return offset == kDmaRequestRouting && enabled_ ? 1 : 0;
}

void Udma::Routing::write(uint32_t offset, uint32_t value) {
  if (offset != kDmaRequestRouting) return;
  enabled_ = (value & 1) != 0;
  // Turning routing on may make pending requests servable, so the engine serves at once.
  dma_.serve();
}

}  // namespace sim
