// The Cortex-M4 core as the firmware sees it: interrupt masking, the exception number, the
// NVIC, the cycle counter and wait-for-interrupt. On the simulated board these operate on the
// machine's CPU and interrupt-controller models (targets/sim).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t IRQn_Type;

// Exception numbers below 0 are the core's own; peripheral interrupts start at 0.
#define NonMaskableInt_IRQn ((IRQn_Type)-14)
#define HardFault_IRQn ((IRQn_Type)-13)
#define MemoryManagement_IRQn ((IRQn_Type)-12)
#define BusFault_IRQn ((IRQn_Type)-11)
#define UsageFault_IRQn ((IRQn_Type)-10)
#define SVCall_IRQn ((IRQn_Type)-5)
#define DebugMonitor_IRQn ((IRQn_Type)-4)
#define PendSV_IRQn ((IRQn_Type)-2)
#define SysTick_IRQn ((IRQn_Type)-1)

#define __NVIC_PRIO_BITS 6u
#define CORTEX_IRQ_COUNT 99  // peripheral interrupts of the chip

extern uint32_t SystemCoreClock;  // Hz, 180 MHz once the clock tree is set up

typedef void (*CortexHandler)(void);

// PRIMASK: 1 while all maskable interrupts are disabled.
uint32_t __get_PRIMASK(void);
void __disable_irq(void);
void __enable_irq(void);
// BASEPRI: 0, or the priority value at and above which interrupts are masked.
uint32_t __get_BASEPRI(void);
void __set_BASEPRI(uint32_t value);
// IPSR: the active exception number (0 in thread mode, IRQ n is n + 16).
uint32_t __get_IPSR(void);
// Waits for an interrupt. With PRIMASK set and nothing able to wake the core this halts it.
void __WFI(void);

void NVIC_EnableIRQ(IRQn_Type irq);
void NVIC_DisableIRQ(IRQn_Type irq);
uint32_t NVIC_GetEnableIRQ(IRQn_Type irq);
void NVIC_SetPendingIRQ(IRQn_Type irq);
void NVIC_ClearPendingIRQ(IRQn_Type irq);
uint32_t NVIC_GetPendingIRQ(IRQn_Type irq);
void NVIC_SetPriority(IRQn_Type irq, uint32_t priority);  // in levels, 0..(1 << __NVIC_PRIO_BITS) - 1
uint32_t NVIC_GetPriority(IRQn_Type irq);
void NVIC_SetVector(IRQn_Type irq, CortexHandler handler);
CortexHandler NVIC_GetVector(IRQn_Type irq);

// DWT cycle counter (CYCCNT) at the core clock.
void cortex_cycle_counter_enable(void);
uint32_t cortex_cycle_counter_read(void);
// Called on every pass of a busy-wait loop: on the simulated board this lets time advance and
// due device events run; on the device it is a no-op.
void cortex_busy_wait_poll(void);
// CoreDebug DHCSR.C_DEBUGEN: a debugger is attached.
uint32_t cortex_debugger_attached(void);

#ifdef __cplusplus
}
#endif
