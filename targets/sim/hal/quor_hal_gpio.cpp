// Pads of the three GPIO domains and their edge interrupts.
#include "quor_hal/quor_hal_gpio.h"

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor_hal_handlers.h"
#include "sim/board_io.h"

namespace {

// Drive strengths of the pad control: 2 mA for low speed, 12 mA for high.
constexpr uint8_t kDriveLow = 0;
// Code 3 is used when the speed is GpioSpeedHigh; every other speed gets code 0.
constexpr uint8_t kDriveHigh = 3;
// Pins at or above this count are rejected by quor_hal_gpio_add_int_callback, and status bits at
// or above it crash quor_hal_gpio_uulp_pin_handler.
constexpr uint8_t kUulpInterruptPins = GPIO_UULP_INTERRUPT_SLOTS;

// Callback registry shared by quor_hal_gpio_add_int_callback, which writes it inside a critical
// section, and the interrupt handlers, which read it.
GpioInterrupt gpio_interrupt;

// The callback runs before the slot's pending state is cleared. A slot with no callback is still
// cleared.
void handle_slot(GpioHpUlpInterrupt& slot, uint8_t domain, uint8_t index) {
  if (slot.callback != nullptr) slot.callback(slot.context);
  QUOR_CRITICAL_ENTER();
  sim_gpio_slot_clear(domain, index);
  QUOR_CRITICAL_EXIT();
}

// The slot is a template argument, so each HP slot gets its own handler function for its own
// vector.
template <uint8_t kSlot>
void hp_pin_handler() {
  handle_slot(gpio_interrupt.hp[kSlot], SIM_GPIO_HP, kSlot);
}

}  // namespace

extern "C" {

// Every argument check runs before any pad is touched, and a pad type other than the three domains
// crashes.
void quor_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed,
                           GpioAltFn alt_fn) {
  quor_check(gpio != nullptr);
  quor_check(static_cast<uint32_t>(alt_fn) < GpioAltFnMax);
  const bool input = mode == GpioModeInput;
  // The type's numeric value is passed as the domain number of the board model.
  const auto domain = static_cast<uint8_t>(gpio->type);
  switch (gpio->type) {
    case GpioTypeHp:
    case GpioTypeUlp: {
      QUOR_CRITICAL_ENTER();
      sim_gpio_pad_receiver(domain, gpio->pin, true);
      sim_gpio_pad_drive(domain, gpio->pin, speed == GpioSpeedHigh ? kDriveHigh : kDriveLow);
      sim_gpio_pad_pull(domain, gpio->pin, static_cast<uint8_t>(pull));
      sim_gpio_pad_mux(domain, gpio->pin, static_cast<uint8_t>(alt_fn));
      sim_gpio_pad_direction(domain, gpio->pin, input);
      QUOR_CRITICAL_EXIT();
      break;
    }
    case GpioTypeUulp: {
      // The always-on pads have no pull of their own.
      quor_check(pull == GpioPullNo);
      QUOR_CRITICAL_ENTER();
      sim_gpio_pad_receiver(domain, gpio->pin, true);
      sim_gpio_pad_mux(domain, gpio->pin, static_cast<uint8_t>(alt_fn));
      sim_gpio_pad_direction(domain, gpio->pin, input);
      QUOR_CRITICAL_EXIT();
      break;
    }
    default:
      quor_crash(nullptr);
  }
}

void quor_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed) {
  quor_hal_gpio_init_ex(gpio, mode, pull, speed, GpioAltFnUnused);
}

void quor_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode) {
  quor_hal_gpio_init(gpio, mode, GpioPullNo, GpioSpeedLow);
}

// Always-on pins are read from one input word, bit number = pin.
bool quor_hal_gpio_read(const GpioPin* gpio) {
  quor_check(gpio != nullptr);
  switch (gpio->type) {
    case GpioTypeHp:
    case GpioTypeUlp:
      return sim_gpio_pad_read(static_cast<uint8_t>(gpio->type), gpio->pin);
    case GpioTypeUulp:
      return (sim_gpio_uulp_inputs() >> gpio->pin & 1u) != 0;
    default:
      quor_crash(nullptr);
  }
}

// Only ULP pins pass the check; the pin is routed onto the HP side with the given function.
void quor_hal_gpio_enable_ulp_on_hp(const GpioPin* gpio, GpioAltFn alt_fn) {
  quor_check(gpio != nullptr && gpio->type == GpioTypeUlp);
  QUOR_CRITICAL_ENTER();
  sim_gpio_ulp_on_hp(gpio->pin, static_cast<uint8_t>(alt_fn));
  QUOR_CRITICAL_EXIT();
}

void quor_hal_gpio_add_int_callback(const GpioPin* gpio, GpioCondition condition,
                                    GpioExtiCallback callback, void* context) {
  quor_check(gpio != nullptr);
  quor_check(callback != nullptr);
  quor_check(condition == GpioConditionRise || condition == GpioConditionFall ||
             condition == GpioConditionRiseFall);
  // Example: GpioConditionRiseFall sets both flags, GpioConditionRise sets only rise, and
  // GpioConditionFall sets only fall.
  const bool rise = condition != GpioConditionFall;
  const bool fall = condition != GpioConditionRise;

  QUOR_CRITICAL_ENTER();
  switch (gpio->type) {
    case GpioTypeHp:
    case GpioTypeUlp: {
      // A slot is free when its callback is null. Slots fill in order 0, 1 and so on, so a pin
      // registered twice takes two slots. With every slot taken, the call crashes.
      GpioHpUlpInterrupt* slots = gpio->type == GpioTypeHp ? gpio_interrupt.hp : gpio_interrupt.ulp;
      uint8_t slot = 0;
      while (slot < GPIO_HP_ULP_INTERRUPT_SLOTS && slots[slot].callback != nullptr) ++slot;
      if (slot == GPIO_HP_ULP_INTERRUPT_SLOTS) quor_crash("Maximum HP/ULP interrupt count exceeded");
      // The pin is kept by address, so the GpioPin must outlive the registration.
      slots[slot] = GpioHpUlpInterrupt{gpio, callback, context};
      sim_gpio_slot_select(static_cast<uint8_t>(gpio->type), slot, gpio->pin, rise, fall);
      break;
    }
    case GpioTypeUulp:
      // This is quor_assert, not quor_check, so it fails with its own message.
      quor_assert(gpio->pin < kUulpInterruptPins);
      // Indexed by pin, so registering the same always-on pin again replaces its callback.
      gpio_interrupt.uulp[gpio->pin] = GpioUulpInterrupt{callback, context};
      sim_gpio_uulp_edges(gpio->pin, rise, fall);
      sim_gpio_uulp_unmask(gpio->pin, true);
      break;
    default:
      quor_crash(nullptr);
  }
  QUOR_CRITICAL_EXIT();
}

// --- Interrupt handlers of the GPIO domains ---------------------------------------------------

void quor_hal_gpio_hp_pin0_handler(void) { hp_pin_handler<0>(); }
void quor_hal_gpio_hp_pin1_handler(void) { hp_pin_handler<1>(); }
void quor_hal_gpio_hp_pin2_handler(void) { hp_pin_handler<2>(); }
void quor_hal_gpio_hp_pin3_handler(void) { hp_pin_handler<3>(); }
void quor_hal_gpio_hp_pin4_handler(void) { hp_pin_handler<4>(); }
void quor_hal_gpio_hp_pin5_handler(void) { hp_pin_handler<5>(); }
void quor_hal_gpio_hp_pin6_handler(void) { hp_pin_handler<6>(); }
void quor_hal_gpio_hp_pin7_handler(void) { hp_pin_handler<7>(); }

// Every ULP slot comes through this one handler. The status is read again for each slot, after the
// earlier slots were cleared.
void quor_hal_gpio_ulp_pin_handler(void) {
  for (uint8_t i = 0; i < GPIO_HP_ULP_INTERRUPT_SLOTS; ++i) {
    if ((sim_gpio_slot_status(SIM_GPIO_ULP) >> i & 1u) != 0) {
      handle_slot(gpio_interrupt.ulp[i], SIM_GPIO_ULP, i);
    }
  }
}

// The status is read once. Pins with a slot are served first, and any higher bit crashes after
// them.
void quor_hal_gpio_uulp_pin_handler(void) {
  const uint32_t status = sim_gpio_uulp_status();
  for (uint8_t pin = 0; pin < kUulpInterruptPins; ++pin) {
    if ((status >> pin & 1u) == 0) continue;
    const GpioUulpInterrupt& slot = gpio_interrupt.uulp[pin];
    if (slot.callback != nullptr) slot.callback(slot.context);
    QUOR_CRITICAL_ENTER();
    sim_gpio_uulp_clear(pin);
    QUOR_CRITICAL_EXIT();
  }
  if ((status >> kUulpInterruptPins) != 0) quor_crash("Not present");
}

// Installed on lines this driver does not serve.
void quor_hal_gpio_not_implemented_handler(void) { quor_crash("Not implemented"); }

}  // extern "C"
