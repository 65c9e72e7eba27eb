/*
 * Brings the core runtime up: quor_init sets up threads, then logging, then records, and quor_run
 * hands over to the scheduler. Both refuse interrupt context, masked interrupts and a scheduler
 * that is already running or suspended, so each can only be called from `main` before the start.
 */
#include "quor/quor.h"

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "rtos/freertos.h"

namespace {

// A suspended scheduler counts as started too, since only the not-started state passes.
bool scheduler_started() { return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED; }

}  // namespace

extern "C" {

void quor_init(void) {
  quor_check(!quor_kernel_is_irq_or_masked() && !scheduler_started());
  quor_thread_init();
  quor_log_init();
  quor_record_init();
}

void quor_run(void) {
  quor_check(!quor_kernel_is_irq_or_masked() && !scheduler_started());
  vTaskStartScheduler();
}

void quor_background(void) {
  for (;;) {
    quor_thread_scrub();
  }
}

}  // extern "C"
