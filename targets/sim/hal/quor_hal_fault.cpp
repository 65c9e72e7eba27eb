// Fault handlers: each reports what the core's fault status says and ends in the crash path.
#include <stdint.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor_hal_handlers.h"
#include "sim/board_io.h"

namespace {

// Configurable fault status register.
constexpr uint32_t kMemManageStacking = 1u << 4;  // MSTKERR
// When this bit is set, MemManage_Handler reads the fault address and sorts it by
// kNullPointerLimit.
constexpr uint32_t kMemManageAddressValid = 1u << 7;  // MMARVALID
constexpr uint32_t kBusFaultAddressValid = 1u << 15;  // BFARVALID

// Addresses below this are an offset from a null pointer: nothing of the chip lives there that
// the firmware may touch.
constexpr uint32_t kNullPointerLimit = 0x100000;

// A fault-status bit and the line printed when it is set.
struct Cause {
  uint32_t bit;
  const char* text;
};

// Listed from high bit to low; print_causes prints one line for every set bit, in this order.
constexpr Cause kBusFaultCauses[] = {
    {1u << 13, " - lazy stacking for exception entry\r\n"},
    {1u << 12, " - stacking for exception entry\r\n"},
    {1u << 11, " - unstacking for exception return\r\n"},
    {1u << 10, " - imprecise data access\r\n"},
    {1u << 9, " - precise data access\r\n"},
    {1u << 8, " - instruction\r\n"},
};

constexpr Cause kUsageFaultCauses[] = {
    {1u << 25, " - division by zero\r\n"},
    {1u << 24, " - unaligned access\r\n"},
    {1u << 19, " - no coprocessor\r\n"},
    {1u << 18, " - invalid PC\r\n"},
    {1u << 17, " - invalid state\r\n"},
    {1u << 16, " - undefined instruction\r\n"},
};

// The array length is deduced, so both cause tables go through the same loop.
template <size_t N>
void print_causes(uint32_t status, const Cause (&causes)[N]) {
  for (const Cause& cause : causes) {
    if ((status & cause.bit) != 0) quor_log_puts(cause.text);
  }
}

}  // namespace

extern "C" {

void NMI_Handler(void) { quor_crash("NMIHandler"); }

void HardFault_Handler(void) { quor_crash("HardFault"); }

// The first condition that matches picks the crash message. A valid address below 0x100000, such
// as 0x24 from a member of a null struct, is reported as a null dereference. A valid address at or
// above 0x100000 is reported as an MPU fault. Without a valid address, the stacking bit is tried
// next, and otherwise the report is a plain MemManage.
void MemManage_Handler(void) {
  const uint32_t status = sim_scb_cfsr();
  if ((status & kMemManageAddressValid) != 0) {
    quor_crash(sim_scb_mmfar() < kNullPointerLimit ? "NULL pointer dereference"
                                                   : "MPU fault, possibly stack overflow");
  }
  if ((status & kMemManageStacking) != 0) quor_crash("MemManage fault, possibly stack overflow");
  quor_crash("MemManage");
}

void BusFault_Handler(void) {
  const uint32_t status = sim_scb_cfsr();
  // \033[0;31m turns the terminal text red; the \033[0m at the end resets it.
  quor_log_puts("\r\n\033[0;31mBus fault:\r\n");
  print_causes(status, kBusFaultCauses);
  if ((status & kBusFaultAddressValid) != 0) {
    const uint32_t address = sim_scb_bfar();
    quor_log_puts(" -- at 0x");
    quor_log_puthex32(address);
    quor_log_puts("\r\n");
    // Only address 0 itself is tagged as null here, unlike the limit used for MemManage faults.
    if (address == 0) quor_log_puts(" -- NULL pointer dereference");
  }
  quor_log_puts("\033[0m\r\n");
  quor_crash(nullptr);
}

// The stack-overflow hint is printed whatever the causes were.
void UsageFault_Handler(void) {
  const uint32_t status = sim_scb_cfsr();
  quor_log_puts("\r\n\033[0;31mUsage fault\r\n");
  print_causes(status, kUsageFaultCauses);
  quor_log_puts("possible stack overflow\r\n");
  quor_log_puts("\033[0m");
  quor_crash("UsageFault");
}

}  // extern "C"
