// The kernel's port to the simulated CPU.
#include "rtos/port.h"

#include "machine_state.h"
#include "sim/machine.h"
#include "sim/nvic.h"

namespace rtos_port {

namespace {

constexpr int kPendSvException = 14;
constexpr int kSysTickException = 15;
// The least urgent level with 6 implemented bits: 63 << 2.
constexpr uint8_t kLowestPriority = 0xFC;

// Copied by install(); the SysTick device and the deadlock reporter read these copies.
KernelHooks hooks;

// The system tick as a device: tickless, it fires only when the kernel has something due.
class SysTick final : public sim::DeviceModel {
 public:
  const char* name() const override { return "systick"; }
  // Returns no event until install() supplies a next_tick_event hook.
  uint64_t next_event() const override {
    if (hooks.next_tick_event == nullptr) return sim::kNever;
    // While the tick interrupt is pending (masked), asking again would change nothing.
    if (sim::Machine::instance().nvic().pending(kSysTickException)) return sim::kNever;
    return hooks.next_tick_event();
  }
  // Only pends the tick; its handler runs when the CPU may take it, later if masked.
  void on_event(uint64_t) override { sim::Machine::instance().nvic().set_pending(kSysTickException); }
};

// The kernel's contexts are the machine's; the kernel sees them only as opaque pointers.
sim::detail::Context* base(Context* c) { return reinterpret_cast<sim::detail::Context*>(c); }

}  // namespace

Context* context_create(const char* name, void (*entry)(void*), void* arg) {
  return reinterpret_cast<Context*>(sim::detail::create_context(name, entry, arg));
}

void context_switch(Context* to) { sim::detail::hand_over(base(to)); }
void context_exit(Context* to) { sim::detail::exit_to(base(to)); }
void context_discard(Context* parked) { sim::detail::discard_context(base(parked)); }
// Example: a 4096-byte painted area with 3000 bytes untouched gives 1096 bytes used.
uint32_t stack_used_bytes(Context* c) {
  const auto* ctx = base(c);
  const uint32_t painted = static_cast<uint32_t>(ctx->stack_high - ctx->stack_low);
  return painted - sim::detail::stack_unused_bytes(ctx);
}

uint64_t now_ns() { return sim::Machine::instance().now_ns(); }
// The kernel's switch charges with interrupts deferred: those raised while it charges are taken
// only once the switch is done.
void charge_cpu() { sim::detail::charge_cpu(/*defer_interrupts=*/true); }
uint64_t isr_time_ns() { return sim::Machine::instance().nvic().time_in_handlers(); }
bool in_isr() { return sim::Machine::instance().nvic().ipsr() != 0; }

bool interrupts_masked() {
  auto& nvic = sim::Machine::instance().nvic();
  // Counts as masked whenever BASEPRI is nonzero, even though less urgent exceptions than BASEPRI
  // may still be taken.
  return nvic.primask() != 0 || nvic.basepri() != 0;
}

void pend_switch() { sim::Machine::instance().nvic().set_pending(kPendSvException); }

void install(const KernelHooks& h) {
  hooks = h;
  auto& machine = sim::Machine::instance();
  auto& nvic = machine.nvic();
  // The switch handler is set before anything here enables an interrupt, so a pended switch can be
  // taken from then on.
  sim::detail::pendsv_handler = h.switch_context;
  // Both at the lowest level, so neither the tick nor the switch ever preempts another handler.
  nvic.set_priority(kPendSvException, kLowestPriority);
  nvic.set_priority(kSysTickException, kLowestPriority);
  nvic.set_handler(kSysTickException, h.tick);
  // enable() runs service(), so a tick already pending is taken here.
  nvic.enable(kSysTickException);
  static SysTick systick;
  machine.add_device(&systick);
  machine.set_deadlock_reporter([] { return hooks.blocked_report(); });
}

void idle_wait() { sim::Machine::instance().idle_wait(); }

void halt(const std::string& reason) { sim::Machine::instance().halt(reason); }

bool tracing() { return sim::Machine::instance().tracing(); }
void trace(const std::string& line) { sim::Machine::instance().trace(line); }

}  // namespace rtos_port
