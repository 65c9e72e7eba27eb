// The hardware layer's start-up steps, in the order quor_hal_init_early and quor_hal_init run
// them. Steps of modules with a public header (random, interrupt, resources, PWM) are declared
// there.
#pragma once

#include "quor_hal/quor_hal_interrupt.h"
#include "quor_hal/quor_hal_pwm.h"
#include "quor_hal/quor_hal_random.h"
#include "quor_hal/quor_hal_resources.h"

#ifdef __cplusplus
extern "C" {
#endif

// Before the scheduler.
void quor_hal_cortex_init_early(void);
void quor_hal_clock_init_early(void);
void quor_hal_bus_init_early(void);
void quor_hal_dma_init_early(void);
void quor_hal_resources_init_early(void);
void quor_hal_os_init(void);

// In the "Init" thread.
void quor_hal_memory_init(void);
void quor_hal_clock_init(void);
// quor_hal_random_init
void quor_hal_serial_control_init(void);
// quor_hal_interrupt_init, quor_hal_resources_init, quor_hal_pwm_init
// The platform crypto library.
void sl_mbedtls_init(void);

#ifdef __cplusplus
}
#endif
