/*
 * Looks up pads across the three domains, halting on any pad, slot or domain the chip lacks, and
 * tracks what each receiver sees. When update finds a change, latch sets the status bits of the
 * watching slots and collects their IRQs. The observer is then told, and the IRQs are pended on
 * the NVIC last. The remaining methods configure, read and clear the slot and UULP edge state used
 * by latch.
 */
#include "gpio_model.h"

#include <string>

#include "sim/machine.h"
#include "sim/nvic.h"

namespace sim::board_detail {

namespace {

constexpr const char* kDomainNames[] = {"HP", "ULP", "UULP"};

[[noreturn]] void no_such(const std::string& what) {
  Machine::instance().halt("GPIO: the firmware addressed " + what + ", which the chip does not have");
}

}  // namespace

// An out-of-range pin breaks out to the final halt. kDomainNames is indexed only after a valid
// domain, because the default case halts first.
Pad& GpioModel::pad(uint8_t domain, uint8_t pin) {
  switch (domain) {
    case kHp:
      if (pin < kHpPads) return hp_[pin];
      break;
    case kUlp:
      if (pin < kUlpPads) return ulp_[pin];
      break;
    case kUulp:
      if (pin < kUulpPads) return uulp_[pin];
      break;
    default:
      no_such("GPIO domain " + std::to_string(domain));
  }
  no_such(std::string(kDomainNames[domain]) + " pad " + std::to_string(pin));
}

// A closed contact wins over any pull. Without the board pull-up or a pull-up setting (1), the pad
// reads low.
bool GpioModel::level(const Pad& p) {
  if (p.contact_closed) return false;
  return p.board_pull_up || p.pull == 1;
}

void GpioModel::update(uint8_t domain, uint8_t pin) {
  Pad& p = pad(domain, pin);
  // A disabled receiver sees low, so turning the receiver off on a high pad counts as a falling
  // edge.
  const bool now_seen = p.receiver && level(p);
  if (now_seen == p.seen) return;
  p.seen = now_seen;
  std::vector<int> irqs;
  latch(domain, pin, now_seen, irqs);
  if (observer_) observer_(domain, pin, now_seen);
  // Interrupts last: a handler may run at once and reach back into this model.
  auto& nvic = Machine::instance().nvic();
  for (int irq : irqs) nvic.set_pending(Nvic::exception_of_irq(irq));
}

// UULP pins 0..3 each have one status bit and all share IRQ 21. HP slot i raises IRQ 52 + i, so
// slot 3 raises 55. All ULP slots share IRQ 18, and skipping a repeat of the last IRQ pends it
// once even when several ULP slots catch the edge.
void GpioModel::latch(uint8_t domain, uint8_t pin, bool rising, std::vector<int>& irqs) {
  if (domain == kUulp) {
    if (pin >= kUulpSlots) return;
    const Edges& e = uulp_edges_[pin];
    if (e.unmasked && (rising ? e.rise : e.fall)) {
      uulp_status_ |= 1u << pin;
      irqs.push_back(kUulpIrq);
    }
    return;
  }
  auto& table = slots(domain);
  uint32_t& status = domain == kHp ? hp_status_ : ulp_status_;
  for (int i = 0; i < kSlots; ++i) {
    const Slot& s = table[i];
    if (!s.selected || s.pin != pin || !(rising ? s.rise : s.fall)) continue;
    status |= 1u << i;
    const int irq = domain == kHp ? kHpFirstIrq + i : kUlpIrq;
    if (irqs.empty() || irqs.back() != irq) irqs.push_back(irq);
  }
}

std::array<GpioModel::Slot, GpioModel::kSlots>& GpioModel::slots(uint8_t domain) {
  if (domain == kHp) return hp_slots_;
  if (domain == kUlp) return ulp_slots_;
  no_such("interrupt slots in GPIO domain " + std::to_string(domain));
}

// Bit i is what UULP pad i's receiver last saw, so only bits 0..4 can be set.
uint32_t GpioModel::uulp_inputs() {
  uint32_t bits = 0;
  for (int i = 0; i < kUulpPads; ++i) {
    if (uulp_[i].seen) bits |= 1u << i;
  }
  return bits;
}

void GpioModel::slot_select(uint8_t domain, uint8_t slot, uint8_t pin, bool rise, bool fall) {
  auto& table = slots(domain);
  if (slot >= kSlots) no_such("interrupt slot " + std::to_string(slot));
  // Called only for its check: it halts for a pin the domain does not have.
  pad(domain, pin);
  table[slot] = Slot{true, pin, rise, fall};
}

uint32_t GpioModel::slot_status(uint8_t domain) {
  // Called only to halt for the UULP domain or an unknown one.
  slots(domain);
  return domain == kHp ? hp_status_ : ulp_status_;
}

void GpioModel::slot_clear(uint8_t domain, uint8_t slot) {
  slots(domain);
  if (slot >= kSlots) no_such("interrupt slot " + std::to_string(slot));
  (domain == kHp ? hp_status_ : ulp_status_) &= ~(1u << slot);
}

void GpioModel::uulp_edges(uint8_t pin, bool rise, bool fall) {
  if (pin >= kUulpSlots) no_such("UULP interrupt " + std::to_string(pin));
  uulp_edges_[pin].rise = rise;
  uulp_edges_[pin].fall = fall;
}

void GpioModel::uulp_unmask(uint8_t pin, bool unmask) {
  if (pin >= kUulpSlots) no_such("UULP interrupt " + std::to_string(pin));
  uulp_edges_[pin].unmasked = unmask;
}

void GpioModel::uulp_clear(uint8_t pin) {
  if (pin >= kUulpSlots) no_such("UULP interrupt " + std::to_string(pin));
  uulp_status_ &= ~(1u << pin);
}

}  // namespace sim::board_detail
