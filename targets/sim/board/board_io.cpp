// The register operations of sim/board_io.h on the board's models.
#include "sim/board_io.h"

#include <string>

#include "board_state.h"
#include "sim/machine.h"

using sim::board_detail::board;
using sim::board_detail::Pad;

namespace {

// A pad's configuration changed: what its receiver sees, the LED and the decoder may follow.
template <typename Change>
void configure_pad(uint8_t domain, uint8_t pin, Change change) {
  // The change is applied first. update then recomputes what the receiver sees, which may fire
  // edges. The decoder is fed after that, so it takes both the new mux routing and the new levels.
  // The LED check comes last. A pad that does not exist halts inside pad().
  auto& b = board();
  change(b.gpio.pad(domain, pin));
  b.gpio.update(domain, pin);
  b.feed_decoder();
  b.led_check();
}

// Only registers 1..4 exist; element 0 of clock_gates is never addressed from here.
void check_gate_register(uint8_t reg) {
  if (reg < 1 || reg > 4) {
    sim::Machine::instance().halt("clock gates: no clock-enable register " + std::to_string(reg));
  }
}

}  // namespace

extern "C" {

void sim_gpio_pad_receiver(uint8_t domain, uint8_t pin, bool enable) {
  configure_pad(domain, pin, [enable](Pad& p) { p.receiver = enable; });
}

void sim_gpio_pad_drive(uint8_t domain, uint8_t pin, uint8_t strength) {
  configure_pad(domain, pin, [strength](Pad& p) { p.drive = strength; });
}

void sim_gpio_pad_pull(uint8_t domain, uint8_t pin, uint8_t pull) {
  configure_pad(domain, pin, [pull](Pad& p) { p.pull = pull; });
}

void sim_gpio_pad_mux(uint8_t domain, uint8_t pin, uint8_t function) {
  configure_pad(domain, pin, [function](Pad& p) { p.mux = function; });
}

void sim_gpio_pad_direction(uint8_t domain, uint8_t pin, bool input) {
  configure_pad(domain, pin, [input](Pad& p) { p.input = input; });
}

void sim_gpio_ulp_on_hp(uint8_t ulp_pin, uint8_t function) {
  configure_pad(SIM_GPIO_ULP, ulp_pin, [function](Pad& p) { p.ulp_on_hp = function; });
}

// Returns the level last seen through the receiver, so it reads false while the receiver is
// disabled.
bool sim_gpio_pad_read(uint8_t domain, uint8_t pin) { return board().gpio.seen(domain, pin); }

uint32_t sim_gpio_uulp_inputs(void) { return board().gpio.uulp_inputs(); }

void sim_gpio_slot_select(uint8_t domain, uint8_t slot, uint8_t pin, bool rise, bool fall) {
  board().gpio.slot_select(domain, slot, pin, rise, fall);
}

uint32_t sim_gpio_slot_status(uint8_t domain) { return board().gpio.slot_status(domain); }

void sim_gpio_slot_clear(uint8_t domain, uint8_t slot) { board().gpio.slot_clear(domain, slot); }

void sim_gpio_uulp_edges(uint8_t pin, bool rise, bool fall) { board().gpio.uulp_edges(pin, rise, fall); }

void sim_gpio_uulp_unmask(uint8_t pin, bool unmask) { board().gpio.uulp_unmask(pin, unmask); }

uint32_t sim_gpio_uulp_status(void) { return board().gpio.uulp_status(); }

void sim_gpio_uulp_clear(uint8_t pin) { board().gpio.uulp_clear(pin); }

uint32_t sim_clock_gates_read(uint8_t reg) {
  check_gate_register(reg);
  return board().clock_gates[reg];
}

// Only the masked bits change. For example, set(2, 0x10) followed by clear(2, 0x10) returns bit 4
// of register 2 to 0 and leaves the rest alone.
void sim_clock_gates_set(uint8_t reg, uint32_t mask) {
  check_gate_register(reg);
  board().clock_gates[reg] |= mask;
}

void sim_clock_gates_clear(uint8_t reg, uint32_t mask) {
  check_gate_register(reg);
  board().clock_gates[reg] &= ~mask;
}

// Every PWM change asks for an LED check. led_check folds the writes made within kLedSettle into
// one notification to the listener.
void sim_pwm_configure(uint8_t channel, uint32_t period, bool polarity_high) {
  auto& b = board();
  auto& c = b.pwm.channel(channel);
  c.period = period;
  c.polarity_high = polarity_high;
  b.led_check();
}

void sim_pwm_set_duty(uint8_t channel, uint32_t duty) {
  auto& b = board();
  b.pwm.channel(channel).duty = duty;
  b.led_check();
}

void sim_pwm_clear_faults(uint8_t channel) {
  auto& b = board();
  b.pwm.channel(channel).faulted = false;
  b.led_check();
}

void sim_pwm_start(uint8_t channel) {
  auto& b = board();
  b.pwm.channel(channel).running = true;
  b.led_check();
}

void sim_pwm_stop(uint8_t channel) {
  auto& b = board();
  b.pwm.channel(channel).running = false;
  b.led_check();
}

void sim_pwm_reset_counter(uint8_t channel) { board().pwm.channel(channel).counter = 0; }

// The decoder is fed straight away, so it starts from the phases' current levels if the pads are
// routed to it.
void sim_qei_configure(uint16_t position_limit, bool index_enabled, uint8_t filter) {
  auto& b = board();
  b.qei.configure(position_limit, index_enabled, filter);
  b.feed_decoder();
}

uint16_t sim_qei_position(void) { return board().qei.position(); }

void sim_qei_reset_position(void) { board().qei.reset_position(); }

void sim_qei_interrupt_enable(uint32_t sources) { board().qei.interrupt_enable(sources); }

uint32_t sim_qei_interrupt_status(void) { return board().qei.interrupt_status(); }

void sim_qei_interrupt_clear(uint32_t sources) { board().qei.interrupt_clear(sources); }

// Only bit 0 of the written value starts or stops the generator.
void sim_rng_control_write(uint32_t value) { board().rng_running = (value & 1u) != 0; }

// Returns the upper 32 bits of the machine's random value, or 0 while the generator is stopped.
uint32_t sim_rng_data_read(void) {
  if (!board().rng_running) return 0;
  return static_cast<uint32_t>(sim::Machine::instance().random() >> 32);
}

}  // extern "C"
