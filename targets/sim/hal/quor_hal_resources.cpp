// The board's pin assignment: the LED, the encoder, the buttons and the mode switch, and the
// interrupt lines of the GPIO domains.
#include "quor_hal/quor_hal_resources.h"

#include "cmsis/cortex_m4.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_bus.h"
#include "quor_hal/quor_hal_interrupt.h"
#include "quor_hal_steps.h"

extern "C" {

const GpioPin gpio_pwm_red = {GpioTypeHp, 7};
const GpioPin gpio_pwm_green = {GpioTypeHp, 11};
const GpioPin gpio_pwm_blue = {GpioTypeHp, 15};

const GpioPin gpio_encoder_a = {GpioTypeUlp, 9};
const GpioPin gpio_encoder_b = {GpioTypeUlp, 10};
const GpioPin gpio_encoder_a_hp = {GpioTypeHp, 73};
const GpioPin gpio_encoder_b_hp = {GpioTypeHp, 74};

const GpioPin gpio_sw_ok = {GpioTypeUulp, 1};
const GpioPin gpio_sw_back = {GpioTypeUulp, 3};
const GpioPin gpio_sw_start = {GpioTypeUulp, 2};
const GpioPin gpio_switch_zemo = {GpioTypeHp, 50};
const GpioPin gpio_switch_status = {GpioTypeUlp, 7};
const GpioPin gpio_switch_off = {GpioTypeUulp, 0};
const GpioPin gpio_switch_apps = {GpioTypeUlp, 6};
const GpioPin gpio_switch_settings = {GpioTypeHp, 51};

}  // extern "C"

namespace {

// The buttons and the mode switch that quor_hal_resources_init_early sets up as inputs.
const GpioPin* const kInputPins[] = {
    &gpio_sw_ok,         &gpio_sw_back,     &gpio_sw_start,    &gpio_switch_zemo,
    &gpio_switch_status, &gpio_switch_off,  &gpio_switch_apps, &gpio_switch_settings,
};

constexpr IRQn_Type kHpPinFirstIrq = 52;
constexpr int kHpPinIrqs = 8;
constexpr IRQn_Type kUlpPinIrq = 18;
constexpr IRQn_Type kUulpPinIrq = 21;

// These lines bypass the interrupt registry: each gets the Normal level (10) and is enabled
// directly, and it is served by the vector table's GPIO handlers.
void enable_irq(IRQn_Type irq) {
  NVIC_SetPriority(irq, quor_hal_interrupt_nvic_priority(QuorHalInterruptPriorityNormal));
  NVIC_EnableIRQ(irq);
}

}  // namespace

extern "C" {

// The GPIO bus clocks are enabled before any pin is configured.
void quor_hal_resources_init_early(void) {
  quor_hal_bus_enable(QuorHalBusEGPIO_CLK);
  quor_hal_bus_enable(QuorHalBusUlpEGPIO_CLK_EN);
  // The contacts close to ground; the always-on pads rely on the board's pull-ups.
  for (const GpioPin* pin : kInputPins) {
    // UULP pads get no internal pull; every other input is pulled up.
    quor_hal_gpio_init(pin, GpioModeInput, pin->type == GpioTypeUulp ? GpioPullNo : GpioPullUp,
                       GpioSpeedLow);
  }
}

// All ten GPIO lines, eight HP pins plus the ULP and UULP lines, are enabled inside one critical
// section.
void quor_hal_resources_init(void) {
  QUOR_CRITICAL_ENTER();
  for (int i = 0; i < kHpPinIrqs; ++i) enable_irq(kHpPinFirstIrq + i);
  enable_irq(kUlpPinIrq);
  enable_irq(kUulpPinIrq);
  QUOR_CRITICAL_EXIT();
  QUOR_LOG_I("QuorHalResources", "Init OK");
}

}  // extern "C"
