#include "quor_hal/quor_hal.h"

#include "quor/core/quor_log.h"
#include "quor_hal_handlers.h"
#include "quor_hal_steps.h"

extern "C" {

void quor_hal_init_early(void) {
  quor_hal_vectors_install();
  quor_hal_cortex_init_early();
  quor_hal_clock_init_early();
  quor_hal_bus_init_early();
  quor_hal_dma_init_early();
  quor_hal_resources_init_early();
  quor_hal_os_init();
}

void quor_hal_init(void) {
  quor_hal_memory_init();
  quor_hal_clock_init();
  quor_hal_random_init();
  quor_hal_serial_control_init();
  quor_hal_interrupt_init();
  quor_hal_resources_init();
  quor_hal_pwm_init();
  sl_mbedtls_init();
}

int quor_hal_get_boot_mode(void) { return 0; }

void quor_hal_os_init(void) { QUOR_LOG_I("QuorHalOs", "Init OK"); }

// The heap region is static on this board; there is nothing to set up.
void quor_hal_memory_init(void) {}

}  // extern "C"
