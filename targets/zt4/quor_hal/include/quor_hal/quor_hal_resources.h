// The board's pin assignment and its interrupt lines.
#pragma once

#include "quor_hal/quor_hal_gpio.h"

#ifdef __cplusplus
extern "C" {
#endif

// LED (PWM function 10).
extern const GpioPin gpio_pwm_red;    // HP 7, PWM channel 0
extern const GpioPin gpio_pwm_green;  // HP 11, PWM channel 2
extern const GpioPin gpio_pwm_blue;   // HP 15, PWM channel 3

// Encoder phases: ULP pads 9 and 10 (function 6, pull-up), routed through internal HP pads 73
// and 74 (function 3) to the quadrature decoder.
extern const GpioPin gpio_encoder_a;
extern const GpioPin gpio_encoder_b;
extern const GpioPin gpio_encoder_a_hp;
extern const GpioPin gpio_encoder_b_hp;

// Buttons and mode-switch contacts, all active low (a pad reading 0 is pressed or selected).
extern const GpioPin gpio_sw_ok;               // UULP 1
extern const GpioPin gpio_sw_back;             // UULP 3
extern const GpioPin gpio_sw_start;            // UULP 2
extern const GpioPin gpio_switch_zemo;         // HP 50
extern const GpioPin gpio_switch_status;       // ULP 7
extern const GpioPin gpio_switch_off;          // UULP 0
extern const GpioPin gpio_switch_apps;         // ULP 6
extern const GpioPin gpio_switch_settings;     // HP 51

// Enables the interrupts of the GPIO domains (HP slots 0..7, ULP, always-on); logs "Init OK".
// Start-up, once, in the "Init" thread.
void quor_hal_resources_init(void);

#ifdef __cplusplus
}
#endif
