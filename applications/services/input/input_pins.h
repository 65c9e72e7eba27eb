// The contacts the service reads, in the order it scans them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "input/input.h"
#include "quor_hal/quor_hal_gpio.h"

typedef struct {
  const GpioPin* gpio;
  const char* name;
  GpioCondition cond;  // the edge that wakes the debouncer
  InputDevice device;  // Button or Switch
  union {
    InputButton button;
    InputSwitchPosition pos;
  };
} InputPin;

extern const InputPin input_pins[];
extern const size_t input_pins_count;  // 8
