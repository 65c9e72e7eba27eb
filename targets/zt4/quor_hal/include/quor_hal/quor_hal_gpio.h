// Pads of the chip's three GPIO domains: configuration, input level and edge interrupts.
//
// Configuration and interrupt registration may be called from threads and from start-up; reads
// from any context. Edge callbacks run in interrupt context and must only signal threads.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  GpioTypeHp = 0,    // high-power domain
  GpioTypeUlp = 1,   // ultra-low-power domain
  GpioTypeUulp = 2,  // always-on domain
} GpioType;

typedef struct {
  GpioType type;
  uint8_t pin;  // number within its domain
} GpioPin;

typedef enum {
  GpioModeInput = 0,
  GpioModeOutputPushPull = 1,
  GpioModeOutputOpenDrain = 2,
} GpioMode;

typedef enum {
  GpioPullNo = 0,
  GpioPullUp = 1,
  GpioPullDown = 2,
} GpioPull;

typedef enum {
  GpioSpeedLow = 0,
  GpioSpeedHigh = 1,
} GpioSpeed;

// Pin-mux function 0..15. 0 is plain GPIO.
typedef enum {
  GpioAltFnUnused = 0,
  GpioAltFn2USART0_TX = 2,
  GpioAltFn3ULP_UART_RX = 3,
  GpioAltFn3QEI = 3,          // internal HP pads 73, 74: quadrature decoder phases
  GpioAltFn6UART1_RX = 6,
  GpioAltFn6ULP_TO_HP = 6,    // ULP pad routed to its internal HP pad
  GpioAltFn9UART1_TX = 9,
  GpioAltFn10PWM_0H = 10,
  GpioAltFnMax = 16,
} GpioAltFn;

typedef enum {
  GpioConditionRise = 0,
  GpioConditionFall = 1,
  GpioConditionRiseFall = 2,
} GpioCondition;

typedef void (*GpioExtiCallback)(void* context);

// Interrupt slots: 8 per HP and ULP domain (first free slot wins), 4 for always-on pins 0..3
// (slot = pin).
#define GPIO_HP_ULP_INTERRUPT_SLOTS 8
#define GPIO_UULP_INTERRUPT_SLOTS 4

typedef struct {
  const GpioPin* gpio;
  GpioExtiCallback callback;  // null: slot free
  void* context;
} GpioHpUlpInterrupt;

typedef struct {
  GpioExtiCallback callback;
  void* context;
} GpioUulpInterrupt;

typedef struct {
  GpioHpUlpInterrupt hp[GPIO_HP_ULP_INTERRUPT_SLOTS];
  GpioHpUlpInterrupt ulp[GPIO_HP_ULP_INTERRUPT_SLOTS];
  GpioUulpInterrupt uulp[GPIO_UULP_INTERRUPT_SLOTS];
} GpioInterrupt;

// Configures a pad: receiver on, drive strength from `speed`, pull, then mux function and
// direction. Always-on pins take only GpioPullNo (anything else crashes); a null pin or an
// unknown domain crashes.
void quor_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed,
                           GpioAltFn alt_fn);
// init_ex with function 0 (plain GPIO).
void quor_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed);
// init with no pull and low speed.
void quor_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode);

// The pad's input level. Any context.
bool quor_hal_gpio_read(const GpioPin* gpio);

// Lets the ULP peripheral behind ULP pad `gpio` drive its HP pad (`alt_fn` is the ULP pad's
// function). Crashes for a pin that is not in the ULP domain.
void quor_hal_gpio_enable_ulp_on_hp(const GpioPin* gpio, GpioAltFn alt_fn);

// Calls `callback(context)` in interrupt context on every `condition` edge of the pad. Crashes
// on a null pin or callback, with "Maximum HP/ULP interrupt count exceeded" when the pin's
// domain has no free slot, and for an always-on pin above 3. Threads and start-up.
void quor_hal_gpio_add_int_callback(const GpioPin* gpio, GpioCondition condition,
                                    GpioExtiCallback callback, void* context);

#ifdef __cplusplus
}
#endif
