// The CPU's cost: firmware code takes virtual time.
//
// The firmware's objects (and the kernel's) are compiled with basic-block instrumentation: the
// compiler calls __sanitizer_cov_trace_pc at the start of every block it emits. Each call counts
// one block on the calling host thread. A context's blocks are turned into virtual time at a few
// points only: when interrupts are unmasked, when a handler returns, on every busy-wait poll and
// before the idle task waits. Those are the points where the chip could have taken an interrupt
// that fell due in the meantime, so interrupts are late by at most the code between two such
// points and never arrive inside code that the simulator has always run without them.
//
// One number per build converts blocks into cycles of the Cortex-M4 at 180 MHz; it comes from
// scripts/calibrate-cpu-cost (see docs/architecture.md, "Time").
#include <algorithm>
#include <cstdint>

#include "machine_state.h"

#ifndef TALOVAR_CPU_MILLICYCLES_PER_BLOCK
#define TALOVAR_CPU_MILLICYCLES_PER_BLOCK 0
#endif

namespace {

// Blocks counted on this host thread and not yet charged. Only CPU contexts' counts are ever
// charged, so host threads running shared code (a test's thread, a host peer) change nothing.
thread_local uint64_t tls_blocks = 0;

}  // namespace

#if TALOVAR_CPU_MILLICYCLES_PER_BLOCK != 0
extern "C" void __sanitizer_cov_trace_pc() { ++tls_blocks; }
#endif
// Without the counting (the fuzz preset), nothing calls it, and clang's sanitizer runtime has a
// definition of its own that this one would collide with.

namespace sim {

namespace detail {

uint64_t cpu_blocks_now() { return tls_blocks; }

void charge_isr_blocks(uint64_t blocks) { state().isr_blocks += blocks; }

void charge_cpu(bool defer_interrupts) {
  auto& s = state();
  Context* self = current_context();
  if (self == nullptr) {
    tls_blocks = 0;  // code run by the controller before or between runs costs nothing
    return;
  }
  if (self->charging || !s.cpu_cost_on) return;  // a handler taken while this context charges
  const uint64_t blocks = tls_blocks;
  tls_blocks = 0;
  if (blocks == 0) return;
  s.cpu_blocks_charged += blocks;
  const uint64_t isr = std::min(s.isr_blocks, blocks);
  s.isr_blocks -= isr;
  // Femto-precision through a remainder: 1 cycle at 180 MHz is 50/9 ns.
  s.cpu_cost_remainder += blocks * s.millicycles_per_block * 50;
  uint64_t remaining = s.cpu_cost_remainder / 9000;
  s.cpu_cost_remainder %= 9000;
  const uint64_t isr_ns = remaining * isr / blocks;
  s.handler_time += isr_ns;

  self->charging = true;
  const bool deferred_before = s.defer_interrupts;
  s.defer_interrupts = deferred_before || defer_interrupts;
  while (remaining > 0) {
    const uint64_t next = next_event_time();
    const uint64_t step = next <= s.now ? 0 : std::min(remaining, next - s.now);
    if (s.in_run && s.now + step > s.limit) {
      // The run ends inside this code; the rest is charged when the machine runs again.
      const uint64_t part = s.limit - std::min(s.limit, s.now);
      s.now += part;
      remaining -= part;
      if (!s.active.empty()) s.handler_time += part;
      self->charging = false;
      s.defer_interrupts = deferred_before;
      pause_for_controller(StopReason::TimeLimit);
      self->charging = true;
      s.defer_interrupts = deferred_before || defer_interrupts;
      continue;
    }
    s.now += step;
    remaining -= step;
    if (!s.active.empty()) s.handler_time += step;
    // Interrupts that fall due are taken here; a switch they cause parks this context, which
    // finishes its charge when it runs again.
    drain_inbox();
    fire_due_events();
  }
  s.defer_interrupts = deferred_before;
  self->charging = false;
}

}  // namespace detail

using detail::state;

void Machine::set_cpu_cost(bool on) { state().cpu_cost_on = on && state().millicycles_per_block != 0; }
bool Machine::cpu_cost() const { return state().cpu_cost_on; }
uint32_t Machine::cpu_millicycles_per_block() const { return state().millicycles_per_block; }
uint64_t Machine::cpu_blocks() const { return state().cpu_blocks_charged; }


uint32_t build_millicycles_per_block() { return TALOVAR_CPU_MILLICYCLES_PER_BLOCK; }

}  // namespace sim
