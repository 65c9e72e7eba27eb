// The RGB LED on motor-control PWM channels 0 (red), 2 (green) and 3 (blue).
#include "quor_hal/quor_hal_pwm.h"

#include "cmsis/cortex_m4.h"
#include "quor/core/quor_kernel.h"
#include "quor_hal/quor_hal_bus.h"
#include "quor_hal/quor_hal_resources.h"
#include "sim/board_io.h"

namespace {

// At a 180 MHz core clock this gives a period of 60000 counts.
constexpr uint32_t kPwmFrequencyHz = 3000;
constexpr uint8_t kChannels[3] = {0, 2, 3};  // red, green, blue
// Matched by index with kChannels, so the pins run red, green, blue.
const GpioPin* const kPins[3] = {&gpio_pwm_red, &gpio_pwm_green, &gpio_pwm_blue};

// Set by quor_hal_pwm_init. Until then it is 0, so every duty computes to 0.
uint32_t period_counts;

}  // namespace

extern "C" {

// The 64-bit product cannot overflow. Level 65535 gives 59999 of 60000 counts, so the duty never
// reaches the full period.
uint32_t quor_hal_pwm_duty(uint32_t period, uint16_t level) {
  return static_cast<uint32_t>(static_cast<uint64_t>(period) * level / 65536u);
}

void quor_hal_pwm_init(void) {
  quor_hal_bus_enable(QuorHalBusMCPWM_PCLK);
  period_counts = SystemCoreClock / kPwmFrequencyHz;
  QUOR_CRITICAL_ENTER();
  for (uint8_t channel : kChannels) {
    sim_pwm_configure(channel, period_counts, true);
    sim_pwm_set_duty(channel, 0);
  }
  QUOR_CRITICAL_EXIT();
}

// Faults are cleared before each channel starts. The pads switch to the PWM function only once the
// channels run.
void quor_hal_pwm_start(void) {
  QUOR_CRITICAL_ENTER();
  for (uint8_t channel : kChannels) {
    sim_pwm_clear_faults(channel);
    sim_pwm_start(channel);
  }
  QUOR_CRITICAL_EXIT();
  for (const GpioPin* pin : kPins) {
    quor_hal_gpio_init_ex(pin, GpioModeOutputPushPull, GpioPullNo, GpioSpeedHigh, GpioAltFn10PWM_0H);
  }
}

// The pads are released to inputs first, then the channels stop and their counters reset; the
// reverse of start.
void quor_hal_pwm_stop(void) {
  for (const GpioPin* pin : kPins) quor_hal_gpio_init_simple(pin, GpioModeInput);
  QUOR_CRITICAL_ENTER();
  for (uint8_t channel : kChannels) {
    sim_pwm_stop(channel);
    sim_pwm_reset_counter(channel);
  }
  QUOR_CRITICAL_EXIT();
}

void quor_hal_pwm_set_rgb(uint16_t red, uint16_t green, uint16_t blue) {
  const uint16_t levels[3] = {red, green, blue};
  QUOR_CRITICAL_ENTER();
  for (int i = 0; i < 3; ++i) sim_pwm_set_duty(kChannels[i], quor_hal_pwm_duty(period_counts, levels[i]));
  QUOR_CRITICAL_EXIT();
}

}  // extern "C"
