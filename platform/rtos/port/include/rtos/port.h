// What the kernel needs from the CPU it runs on: execution contexts and the switch between
// them, the time base, the interrupt state, the pended context switch and the tick source.
// The simulated board provides it (targets/sim/machine/rtos_port.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace rtos_port {

struct Context;

// A parked context that starts running entry(arg) when it is first switched to.
Context* context_create(const char* name, void (*entry)(void*), void* arg);
// Called by the running context: hands the CPU to `to`; returns when switched back.
void context_switch(Context* to);
// The running context ends for good and hands the CPU to `to`.
[[noreturn]] void context_exit(Context* to);
// A parked context that will never run again (its task was deleted by another).
void context_discard(Context* parked);
// Bytes of the context's host stack that were ever touched.
uint32_t stack_used_bytes(Context* context);

uint64_t now_ns();
// Charges the CPU time of the code run since the last charge, before a context switch: the
// clock moves on and devices fire, but interrupts they raise are taken only after the switch.
void charge_cpu();
// Virtual time spent in interrupt handlers so far (kept apart from the tasks' run time).
uint64_t isr_time_ns();
bool in_isr();
bool interrupts_masked();
// Requests a context switch as soon as no handler runs and the switch is not masked.
void pend_switch();

struct KernelHooks {
  void (*switch_context)();          // the pended context switch
  void (*tick)();                    // the tick interrupt's handler
  uint64_t (*next_tick_event)();     // virtual time at which the kernel needs its tick handler
  std::string (*blocked_report)();   // every task and what it waits on
};
void install(const KernelHooks& hooks);

// The idle task's wait for something to happen.
void idle_wait();

// Stops the CPU for good with a report (a broken kernel invariant).
[[noreturn]] void halt(const std::string& reason);

bool tracing();
void trace(const std::string& line);

}  // namespace rtos_port
