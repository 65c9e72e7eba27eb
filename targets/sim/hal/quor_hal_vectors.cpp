// The vector table. On the chip it is fixed in flash from reset; the simulated core starts with
// an empty one, so the hardware layer fills it first thing in its early start-up.
#include "cmsis/cortex_m4.h"
#include "quor_hal_handlers.h"

namespace {

struct Vector {
  IRQn_Type irq;
  CortexHandler handler;
};

constexpr Vector kVectors[] = {
    {NonMaskableInt_IRQn, NMI_Handler},
    {HardFault_IRQn, HardFault_Handler},
    {MemoryManagement_IRQn, MemManage_Handler},
    {BusFault_IRQn, BusFault_Handler},
    {UsageFault_IRQn, UsageFault_Handler},
    {2, quor_hal_interrupt_timer0_handler},
    {3, quor_hal_interrupt_timer1_handler},
    {4, quor_hal_interrupt_timer2_handler},
    {5, quor_hal_interrupt_timer3_handler},
    {18, quor_hal_gpio_ulp_pin_handler},
    {19, quor_hal_gpio_not_implemented_handler},
    {21, quor_hal_gpio_uulp_pin_handler},
    {49, quor_hal_interrupt_qei_handler},
    {50, quor_hal_gpio_not_implemented_handler},
    {51, quor_hal_gpio_not_implemented_handler},
    {52, quor_hal_gpio_hp_pin0_handler},
    {53, quor_hal_gpio_hp_pin1_handler},
    {54, quor_hal_gpio_hp_pin2_handler},
    {55, quor_hal_gpio_hp_pin3_handler},
    {56, quor_hal_gpio_hp_pin4_handler},
    {57, quor_hal_gpio_hp_pin5_handler},
    {58, quor_hal_gpio_hp_pin6_handler},
    {59, quor_hal_gpio_hp_pin7_handler},
};

}  // namespace

extern "C" void quor_hal_vectors_install(void) {
  for (const Vector& v : kVectors) NVIC_SetVector(v.irq, v.handler);
}
