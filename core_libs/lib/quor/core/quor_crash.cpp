// The crash path: report, then halt with interrupts disabled.
//
// Everything here prints through the raw log output, which needs no heap and, with interrupts
// disabled, takes no lock: the report must come out however broken the system is. A thread may
// hold the log mutex at that moment (mid-line, out of memory while formatting, or interrupted
// by the crashing interrupt): the crash path takes the port over, since nothing runs after it.
#include <stddef.h>
#include <stdint.h>

#include "cmsis/cortex_m4.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_memmgr.h"
#include "quor_hal/quor_hal_cortex.h"
#include "quor_hal/quor_hal_interrupt.h"
#include "rtos/freertos.h"

namespace {

constexpr size_t kSavedRegisterCount = 12;  // r0..r11; the link register follows them
constexpr size_t kLinkRegisterSlot = 12;

const char* resolve_message(const char* message) {
  if (message == nullptr) return "Fatal Error";
  if (message == QUOR_CRASH_CODE_ASSERT) return "quor_assert failed";
  if (message == QUOR_CRASH_CODE_CHECK) return "quor_check failed";
  return message;
}

// Before the scheduler starts no task runs, whatever the kernel holds as current.
TaskHandle_t current_task() {
  if (xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) return nullptr;
  return xTaskGetCurrentTaskHandle();
}

void print_origin(bool in_isr, uint32_t exception_number, TaskHandle_t task) {
  if (in_isr) {
    quor_log_puts("[ISR ");
    const char* name = quor_hal_interrupt_get_name(exception_number);
    if (name != nullptr) {
      quor_log_puts(name);
    } else {
      quor_log_putu32(exception_number);
    }
    quor_log_puts("] ");
    return;
  }
  const char* name = task != nullptr ? pcTaskGetName(task) : nullptr;
  quor_log_puts("[");
  quor_log_puts(name != nullptr && name[0] != '\0' ? name : "main");
  quor_log_puts("] ");
}

[[noreturn]] void halt() {
  // On the chip an attached debugger is stopped by a breakpoint before each wait; the simulated
  // core has no breakpoint instruction, so both cases wait the same way. With interrupts
  // disabled nothing wakes the core again: the machine halts here.
  for (;;) {
    __WFI();
  }
}

}  // namespace

extern "C" {

// Kept for a debugger: the crash message and r0..r11, lr at the moment of the crash.
const char* __quor_check_message;
uint32_t __quor_check_registers[kSavedRegisterCount + 1];

__attribute__((weak)) void quor_crash_handler(void) {
  quor_log_puts("No additional crash handler defined.\r\n");
}

__attribute__((noinline)) void __quor_crash_implementation(const char* message) {
  __disable_irq();
  // A crash while reporting one (in a log handler, say) would print and crash for ever: the
  // first report is what there is to say.
  static bool reporting = false;
  if (reporting) halt();
  reporting = true;
  quor_log_crash_takeover();
  __quor_check_message = message;
  // The simulated core has no register file the firmware could read: r0..r11 are recorded as 0
  // and lr as the low 32 bits of the host return address of the crashing call.
  for (size_t i = 0; i < kSavedRegisterCount; ++i) __quor_check_registers[i] = 0;
  __quor_check_registers[kLinkRegisterSlot] =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));

  const uint32_t exception_number = __get_IPSR();
  const bool in_isr = exception_number != 0;
  __quor_check_message = resolve_message(message);
  const TaskHandle_t task = in_isr ? nullptr : current_task();

  quor_log_puts("\r\n\033[0;31m[CRASH]");
  print_origin(in_isr, exception_number, task);
  quor_log_puts(__quor_check_message);

  for (size_t i = 0; i < kSavedRegisterCount; ++i) {
    quor_log_puts("\r\n\tr");
    quor_log_putu32(static_cast<uint32_t>(i));
    quor_log_puts(" : ");
    quor_log_puthex32(__quor_check_registers[i]);
  }
  quor_log_puts("\r\n\tlr : ");
  quor_log_puthex32(__quor_check_registers[kLinkRegisterSlot]);

  if (!in_isr) {
    quor_log_puts("\r\n\tstack watermark: ");
    const uint32_t free_words = task != nullptr ? uxTaskGetStackHighWaterMark(task) : 0;
    quor_log_putu32(free_words * sizeof(StackType_t));
  }

  quor_log_puts("\r\n\t     heap total: ");
  quor_log_putu32(static_cast<uint32_t>(memmgr_get_total_heap()));
  quor_log_puts("\r\n\t      heap free: ");
  quor_log_putu32(static_cast<uint32_t>(memmgr_get_free_heap()));
  quor_log_puts("\r\n\t heap watermark: ");
  quor_log_putu32(static_cast<uint32_t>(memmgr_get_minimum_free_heap()));
  quor_log_puts("\r\n\n");

  quor_crash_handler();

  quor_log_puts("\r\nSystem halted. Connect debugger for more info\r\n");
  quor_log_puts("\033[0m\r\n");

  quor_hal_cortex_debug_enable();
  halt();
}

}  // extern "C"
