#include "input_pins.h"

#include "quor_hal/quor_hal_resources.h"

namespace {

constexpr InputPin button(const GpioPin* gpio, const char* name, InputButton which) {
  InputPin pin{gpio, name, GpioConditionRiseFall, InputDeviceButton, {}};
  pin.button = which;
  return pin;
}

constexpr InputPin contact(const GpioPin* gpio, const char* name, InputSwitchPosition pos) {
  InputPin pin{gpio, name, GpioConditionFall, InputDeviceSwitch, {}};
  pin.pos = pos;
  return pin;
}

}  // namespace

// Buttons report both edges; a switch contact only matters when it closes (the old one opening
// says nothing about the new position).
const InputPin input_pins[] = {
    button(&gpio_sw_ok, "Ok", InputButtonOk),
    button(&gpio_sw_back, "Back", InputButtonBack),
    button(&gpio_sw_start, "Start/Pause", InputButtonStart),
    contact(&gpio_switch_zemo, "Switch Zemo", InputSwitchPositionZemo),
    contact(&gpio_switch_status, "Switch Status", InputSwitchPositionStatus),
    contact(&gpio_switch_off, "Switch Off", InputSwitchPositionOff),
    contact(&gpio_switch_apps, "Switch Apps", InputSwitchPositionApps),
    contact(&gpio_switch_settings, "Switch Settings", InputSwitchPositionSettings),
};

const size_t input_pins_count = sizeof input_pins / sizeof input_pins[0];
