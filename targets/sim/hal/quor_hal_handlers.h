// Exception and interrupt handlers of the hardware layer: the entries of the vector table
// (quor_hal_vectors.cpp).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Faults (quor_hal_fault.cpp).
void NMI_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);

// The system tick, measured (quor_hal_interrupt.cpp). Installed by the clock set-up, once the
// kernel runs.
void SysTick_Handler(void);

// The interrupt registry's IRQs (quor_hal_interrupt.cpp).
void quor_hal_interrupt_timer0_handler(void);
void quor_hal_interrupt_timer1_handler(void);
void quor_hal_interrupt_timer2_handler(void);
void quor_hal_interrupt_timer3_handler(void);
void quor_hal_interrupt_qei_handler(void);

// GPIO domains (quor_hal_gpio.cpp).
void quor_hal_gpio_hp_pin0_handler(void);
void quor_hal_gpio_hp_pin1_handler(void);
void quor_hal_gpio_hp_pin2_handler(void);
void quor_hal_gpio_hp_pin3_handler(void);
void quor_hal_gpio_hp_pin4_handler(void);
void quor_hal_gpio_hp_pin5_handler(void);
void quor_hal_gpio_hp_pin6_handler(void);
void quor_hal_gpio_hp_pin7_handler(void);
void quor_hal_gpio_ulp_pin_handler(void);
void quor_hal_gpio_uulp_pin_handler(void);
void quor_hal_gpio_not_implemented_handler(void);

// Puts the handlers above (all but the system tick) into the vector table.
void quor_hal_vectors_install(void);

#ifdef __cplusplus
}
#endif
