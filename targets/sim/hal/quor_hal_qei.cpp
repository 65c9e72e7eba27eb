// The rotary encoder's quadrature decoder and its movement interrupt.
#include "quor_hal/quor_hal_qei.h"

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor_hal/quor_hal_bus.h"
#include "quor_hal/quor_hal_interrupt.h"
#include "quor_hal/quor_hal_resources.h"
#include "sim/board_io.h"

namespace {

constexpr uint16_t kPositionLimit = 0x1FF;
constexpr uint8_t kFilter = 1;
constexpr uint32_t kSources = SIM_QEI_IRQ_START | SIM_QEI_IRQ_CHANGE | SIM_QEI_IRQ_STOP;

// Shared by the interrupt routine (step) and quor_hal_qei_set_delta_pos_callback, which writes it
// under a critical section.
QuorHalQei qei;

// One state of the movement: report the change since the last position, if any.
void step(QuorHalQeiState state) {
  qei.state = state;
  const uint16_t position = sim_qei_position();
  // The difference is taken in 16 bits and read as signed, so a backward move yields a small
  // negative delta. For example, last 5 and position 3 give 0xFFFE, which is -2.
  const auto delta = static_cast<int16_t>(static_cast<uint16_t>(position - qei.last_position));
  // A zero delta or a missing callback reports nothing, but last_position still advances.
  if (delta != 0 && qei.state != HalQeiStateIDLE && qei.callback != nullptr) {
    qei.callback(delta, qei.context);
  }
  qei.last_position = position;
  if (state == HalQeiStateStop) {
    // The next movement counts from 0 again.
    QUOR_CRITICAL_ENTER();
    sim_qei_reset_position();
    QUOR_CRITICAL_EXIT();
    qei.last_position = 0;
    qei.state = HalQeiStateIDLE;
  }
}

// Status is read and cleared together under a critical section. Start, change and stop are then
// handled in that order, so a stop in the same status still reports the final change before the
// position resets.
void qei_isr(void* /*context*/) {
  QUOR_CRITICAL_ENTER();
  const uint32_t status = sim_qei_interrupt_status();
  sim_qei_interrupt_clear(status);
  QUOR_CRITICAL_EXIT();
  if ((status & SIM_QEI_IRQ_START) != 0) step(HalQeiStateStart);
  if ((status & SIM_QEI_IRQ_CHANGE) != 0) step(HalQeiStateRotation);
  if ((status & SIM_QEI_IRQ_STOP) != 0) step(HalQeiStateStop);
}

}  // namespace

extern "C" {

// The encoder's ULP pads are routed to HP pads that carry the QEI function. State and counter are
// reset and the sources enabled before the routine is registered at Normal priority.
void quor_hal_qei_init(void) {
  quor_hal_bus_enable(QuorHalBusQEI_PCLK);
  quor_hal_gpio_init_ex(&gpio_encoder_a, GpioModeInput, GpioPullUp, GpioSpeedLow, GpioAltFn6ULP_TO_HP);
  quor_hal_gpio_init_ex(&gpio_encoder_b, GpioModeInput, GpioPullUp, GpioSpeedLow, GpioAltFn6ULP_TO_HP);
  quor_hal_gpio_init_ex(&gpio_encoder_a_hp, GpioModeInput, GpioPullNo, GpioSpeedLow, GpioAltFn3QEI);
  quor_hal_gpio_init_ex(&gpio_encoder_b_hp, GpioModeInput, GpioPullNo, GpioSpeedLow, GpioAltFn3QEI);
  QUOR_CRITICAL_ENTER();
  qei.state = HalQeiStateIDLE;
  qei.last_position = 0;
  sim_qei_configure(kPositionLimit, false, kFilter);
  sim_qei_reset_position();
  sim_qei_interrupt_clear(kSources);
  sim_qei_interrupt_enable(kSources);
  QUOR_CRITICAL_EXIT();
  quor_hal_interrupt_set_isr(QuorHalInterruptIdQEI, qei_isr, nullptr);
}

void quor_hal_qei_set_delta_pos_callback(QuorHalQeiDeltaPosCallback callback, void* context) {
  // The callback and its context are stored together under a critical section, so the routine
  // never pairs a new callback with an old context.
  if (callback == nullptr) quor_crash("QuorHalQei callback pointer NULL");
  QUOR_CRITICAL_ENTER();
  qei.callback = callback;
  qei.context = context;
  QUOR_CRITICAL_EXIT();
}

}  // extern "C"
