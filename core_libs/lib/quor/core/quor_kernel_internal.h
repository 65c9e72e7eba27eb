// Context tests shared by the core runtime's objects.
#pragma once

#include <cmsis/cortex_m4.h>

// Interrupt context only (an exception is active); a thread with interrupts masked is not.
static inline bool quor_kernel_in_isr() {
  return __get_IPSR() != 0;
}
