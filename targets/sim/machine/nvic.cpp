// The interrupt controller: pending, enabled and priority state per exception, masking by
// PRIMASK and BASEPRI, nesting by priority, and the pended context switch.
#include "sim/nvic.h"

#include <cstdio>
#include <string>

#include "machine_state.h"

namespace sim {

using detail::state;

namespace detail {
// Stays null until the kernel's port installs it; service() never takes the pended switch while it
// is null.
void (*pendsv_handler)() = nullptr;
}

namespace {

constexpr int kNmi = 2;
constexpr int kHardFault = 3;
constexpr int kPendSv = 14;
// One above any 8-bit priority, so any exception can preempt thread mode.
constexpr int kThreadModePriority = 256;

bool valid(int exception) { return exception >= 1 && exception < Nvic::kExceptionCount; }

// NMI and HardFault get fixed priorities more urgent than any register value from 0 to 255.
int effective_priority(int exception) {
  if (exception == kNmi) return -2;
  if (exception == kHardFault) return -1;
  return state().priority[exception];
}

bool masked(int exception) {
  const auto& s = state();
  if (exception == kNmi || exception == kHardFault) return false;
  if (s.primask != 0) return true;
  // Example: BASEPRI 0x40 masks priorities 0x40 and 0x80 but not 0x3C; zero BASEPRI masks nothing.
  return s.basepri != 0 && effective_priority(exception) >= static_cast<int>(s.basepri);
}

// The most urgent active exception's priority, or 256 in thread mode.
int running_priority() {
  int p = kThreadModePriority;
  for (int e : state().active) p = std::min(p, effective_priority(e));
  return p;
}

void mark_pending(int exception, bool pending) {
  auto& s = state();
  // Marking twice in the same direction leaves pending_count unchanged, so the count always equals
  // the number of set flags.
  if (s.pending[exception] == pending) return;
  s.pending[exception] = pending;
  s.pending_count += pending ? 1 : -1;
}

// The most urgent exception the CPU may take now, or 0.
int next_deliverable() {
  const auto& s = state();
  if (s.pending_count == 0) return 0;
  const int current = running_priority();
  int best = 0;
  for (int e = 1; e < Nvic::kExceptionCount; ++e) {
    // PendSV is left to service(); a disabled exception is still taken when it has injected work.
    if (e == kPendSv || !s.pending[e]) continue;
    if (!s.enabled[e] && s.injected[e].empty()) continue;
    // Only strictly more urgent than the running priority preempts, and ties keep the lower
    // exception number because the comparison is strict.
    if (masked(e) || effective_priority(e) >= current) continue;
    if (best == 0 || effective_priority(e) < effective_priority(best)) best = e;
  }
  return best;
}

void take(int exception) {
  auto& s = state();
  mark_pending(exception, false);
  // Pushing onto active raises the running priority, so a service() call from inside the handler
  // takes only more urgent exceptions.
  s.active.push_back(exception);
  const uint64_t blocks_before = detail::cpu_blocks_now();
  if (Machine::instance().tracing()) Machine::instance().trace("exception " + std::to_string(exception));
  if (!s.injected[exception].empty()) {
    // The queue is moved out before the calls, so work injected into the same exception while
    // these run is kept for a later taking.
    auto work = std::move(s.injected[exception]);
    s.injected[exception].clear();
    for (auto& fn : work) fn();
  } else if (s.vectors[exception] != nullptr) {
    s.vectors[exception]();
  } else {
    Machine::instance().halt("exception " + std::to_string(exception) + " taken with no handler");
  }
  // The handler's own blocks count as handler time whenever they are charged.
  const uint64_t blocks_after = detail::cpu_blocks_now();
  if (blocks_after > blocks_before) detail::charge_isr_blocks(blocks_after - blocks_before);
  // Charged before leaving active, so this time still counts as handler time.
  detail::charge_cpu();
  s.active.pop_back();
}

}  // namespace

void Nvic::set_handler(int exception, Handler handler) {
  if (valid(exception)) state().vectors[exception] = handler;
}

Nvic::Handler Nvic::handler(int exception) const {
  return valid(exception) ? state().vectors[exception] : nullptr;
}

void Nvic::set_priority(int exception, uint8_t raw_priority) {
  if (valid(exception)) state().priority[exception] = raw_priority;
}

uint8_t Nvic::priority(int exception) const { return valid(exception) ? state().priority[exception] : 0; }

void Nvic::enable(int exception) {
  if (!valid(exception)) return;
  state().enabled[exception] = true;
  // Enabling may make an exception that is already pending deliverable at once.
  service();
}

void Nvic::disable(int exception) {
  if (valid(exception)) state().enabled[exception] = false;
}

bool Nvic::enabled(int exception) const { return valid(exception) && state().enabled[exception]; }

void Nvic::set_pending(int exception) {
  if (!valid(exception)) return;
  if (exception == kPendSv) {
    // PendSV keeps its own flag and is not counted in pending_count.
    state().pendsv = true;
  } else {
    mark_pending(exception, true);
  }
  service();
}

void Nvic::clear_pending(int exception) {
  if (!valid(exception)) return;
  if (exception == kPendSv) state().pendsv = false;
  mark_pending(exception, false);
}

bool Nvic::pending(int exception) const {
  if (exception == kPendSv) return state().pendsv;
  return valid(exception) && state().pending[exception];
}

void Nvic::inject(int exception, std::function<void()> fn) {
  if (!valid(exception)) return;
  state().injected[exception].push_back(std::move(fn));
  set_pending(exception);
}

uint32_t Nvic::primask() const { return state().primask; }

void Nvic::set_primask(uint32_t value) {
  // Only bit 0 is kept; interrupts are taken only when the mask is cleared, after the CPU time so
  // far is charged.
  state().primask = value & 1u;
  if (value == 0) {
    detail::charge_cpu();
    service();
  }
}

uint32_t Nvic::basepri() const { return state().basepri; }

void Nvic::set_basepri(uint32_t value) {
  const uint32_t old = state().basepri;
  state().basepri = value & 0xFFu;
  // Takes interrupts when BASEPRI is cleared or made less urgent: going from 0x40 to 0x80 unmasks
  // priorities 0x40 through 0x7C.
  if (value == 0 || (old != 0 && value > old)) {
    detail::charge_cpu();
    service();
  }
}

uint32_t Nvic::ipsr() const {
  const auto& active = state().active;
  return active.empty() ? 0u : static_cast<uint32_t>(active.back());
}

uint64_t Nvic::time_in_handlers() const { return state().handler_time; }

void Nvic::service() {
  auto& s = state();
  // Code outside the CPU (a test's thread before boot) has no interrupts to take.
  if (detail::current_context() == nullptr) return;
  // A context switch is charging its CPU time: what it raises is taken once the switch is done.
  if (s.defer_interrupts) return;
  // Each handler may pend more, so the loop repeats until nothing is deliverable.
  for (;;) {
    const int e = next_deliverable();
    if (e != 0) {
      take(e);
      continue;
    }
    // The context switch waits until every handler has returned (PendSV has the lowest priority).
    if (s.pendsv && s.active.empty() && !masked(kPendSv) && detail::pendsv_handler != nullptr) {
      s.pendsv = false;
      detail::pendsv_handler();
      continue;
    }
    return;
  }
}

Nvic& Machine::nvic() {
  // One controller; all of its state lives in state().
  static Nvic nvic;
  return nvic;
}

}  // namespace sim
