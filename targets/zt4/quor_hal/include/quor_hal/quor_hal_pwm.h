// The RGB LED's PWM: motor-control PWM channels 0 (red), 2 (green) and 3 (blue) at 3 kHz.
//
// Threads only (each call changes shared PWM and pad registers inside a critical section).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Clock on; the three channels independent, free-running, output high during the duty, period
// core clock / 3000, duty 0. Start-up, once.
void quor_hal_pwm_init(void);
// Starts the channels and routes the LED pads to them.
void quor_hal_pwm_start(void);
// Returns the LED pads to plain inputs, stops the channels and resets their counters.
void quor_hal_pwm_stop(void);
// Levels 0..65535 (65535 fully on): duty = period * level / 65536.
void quor_hal_pwm_set_rgb(uint16_t red, uint16_t green, uint16_t blue);

// The duty in counts for a 16-bit level over `period` counts. Any context.
uint32_t quor_hal_pwm_duty(uint32_t period, uint16_t level);

#ifdef __cplusplus
}
#endif
