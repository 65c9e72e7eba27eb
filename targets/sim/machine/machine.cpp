// The machine's clock, its runs under a controller, idling, busy-waiting, halting.
#include "sim/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine_state.h"
#include "sim/nvic.h"

namespace sim {

using detail::Context;
using detail::state;

namespace {

// The one machine that create() built; instance() calls create() itself when this is still null,
// so the first use of the machine creates it.
Machine* the_machine = nullptr;

// How far one pass of a busy-wait loop moves the clock.
constexpr uint64_t kBusyWaitQuantum = 1 * kUs;
// A device that stays due after this many passes at one instant is broken.
constexpr int kMaxPassesPerInstant = 100000;

// Prints the message, flushes stderr so it is not lost, and aborts the process; used where the
// machine cannot go on.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "sim: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Interrupts raised while a context switch charged its time wait for a point where the CPU
// takes interrupts; the switch's end is one, and so are a busy-wait poll and the idle wait.
void take_deferred() {
  // Checks the counters before calling service(), so the common case where nothing is pending
  // costs only two reads.
  const auto& s = state();
  if (s.pending_count != 0 || s.pendsv) Machine::instance().nvic().service();
}

// Pairs the wall clock with the current virtual time; virtual_from_wall and wall_from_virtual both
// measure from this pair, so each real-time run re-anchors at its start and wall time spent
// between runs is not counted.
void reset_wall_anchor() {
  auto& s = state();
  s.wall_anchor = std::chrono::steady_clock::now();
  s.virtual_anchor = s.now;
}

// Example: realtime_ratio 2 and 1 ms of wall time since the anchor give virtual_anchor + 2,000,000
// ns; a wall time before the anchor counts as 0 elapsed.
uint64_t virtual_from_wall(std::chrono::steady_clock::time_point wall) {
  auto& s = state();
  const double elapsed = std::chrono::duration<double, std::nano>(wall - s.wall_anchor).count();
  return s.virtual_anchor + static_cast<uint64_t>(std::max(0.0, elapsed) * s.options.realtime_ratio);
}

std::chrono::steady_clock::time_point wall_from_virtual(uint64_t t) {
  auto& s = state();
  // Times before virtual_anchor map to the wall anchor itself, so the unsigned subtraction cannot
  // wrap; with ratio 2, anchor + 2 ms maps to wall anchor + 1 ms.
  const double span = static_cast<double>(t - std::min(t, s.virtual_anchor)) / s.options.realtime_ratio;
  return s.wall_anchor + std::chrono::nanoseconds(static_cast<int64_t>(span));
}

// Ends the CPU's work for good with `reason`; never returns to the caller.
[[noreturn]] void finish(StopReason reason, const std::string& report, int exit_status) {
  auto& s = state();
  // Halt hooks run only the first time the machine halts: finished is set before they run, so a
  // hook that halts again skips them.
  if (reason == StopReason::Halted && !s.finished) {
    s.finished = true;
    for (auto& hook : s.halt_hooks) hook();
  }
  s.finished = true;
  s.stop = reason;
  s.report = report;
  if (s.options.trace) s.trace.push_back(std::to_string(s.now) + " stop " + to_string(reason));
  // Inside a run the CPU's thread instead parks with the controller below, and every later
  // run_until returns the saved stop at once because finished is set.
  if (!s.in_run) {
    // Code called directly from a host thread, outside any run: the process ends here.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    _exit(exit_status);
  }
  for (;;) detail::pause_for_controller(reason);
}

// Real-time mode: sleeps until the wall clock reaches `target` (virtual) or input arrives.
void realtime_sleep(uint64_t target) {
  auto& s = state();
  // kNever has no wall time, so it always waits below.
  if (target != kNever && wall_from_virtual(target) <= std::chrono::steady_clock::now()) {
    // Virtual time is behind the wall clock: catch up without a wait (a timed wait that is
    // already over still costs a lock and a system call per event).
    s.now = std::max(s.now, target);
    return;
  }
  {
    std::unique_lock lock(s.inbox_mutex);
    if (target == kNever) {
      s.inbox_cv.wait(lock, [&] { return !s.inbox.empty(); });
    } else {
      // Returns at the wall deadline or as soon as input is queued, whichever comes first.
      s.inbox_cv.wait_until(lock, wall_from_virtual(target), [&] { return !s.inbox.empty(); });
    }
  }
  const uint64_t wall_now = virtual_from_wall(std::chrono::steady_clock::now());
  // The clock moves to the earlier of the target and the wall time now, and never backwards; input
  // that wakes the wait early leaves the clock short of the target.
  s.now = std::max(s.now, std::min(target, wall_now));
}

// Virtual mode with an external source and nothing scheduled: waits for input only.
void wait_for_input() {
  auto& s = state();
  std::unique_lock lock(s.inbox_mutex);
  s.inbox_cv.wait(lock, [&] { return !s.inbox.empty(); });
}

}  // namespace

const char* to_string(StopReason reason) {
  switch (reason) {
    case StopReason::TimeLimit: return "time limit";
    case StopReason::Halted: return "halted";
    case StopReason::Deadlock: return "deadlock";
  }
  return "?";
}

Machine& Machine::create(const MachineOptions& options) {
  auto& s = state();
  if (s.created) fatal("one machine per process: this process already has one");
  s.created = true;
  s.options = options;
  s.rng.seed(options.seed);
  // A zero option means the per-build default; with a zero block cost the CPU cost stays off
  // whatever the options say.
  s.millicycles_per_block =
      options.millicycles_per_block != 0 ? options.millicycles_per_block : build_millicycles_per_block();
  s.cpu_cost_on = options.cpu_cost && s.millicycles_per_block != 0;
  // The scheduled-callback device is always the first in the list.
  s.devices.push_back(&s.timed);
  static Machine machine;
  the_machine = &machine;
  return machine;
}

Machine& Machine::instance() { return the_machine != nullptr ? *the_machine : create(); }

bool Machine::exists() { return state().created; }

void Machine::boot(std::function<void()> reset_entry) {
  auto& s = state();
  if (s.booted) fatal("the machine is already booted");
  s.booted = true;
  s.reset_entry = std::move(reset_entry);
  // The reset context is created here but runs only once run_until hands it the CPU.
  s.running = detail::create_context(
      "main", [](void*) { state().reset_entry(); }, nullptr);
}

StopReason Machine::run_for(uint64_t span) { return run_until(state().now + span); }

StopReason Machine::run_until(uint64_t time) {
  auto& s = state();
  if (detail::current_context() != nullptr) fatal("run_for called from inside the simulated CPU");
  if (s.finished) return s.stop;
  if (s.running == nullptr) fatal("run_for before boot");
  // A limit in the past is raised to now, so a run never moves the clock backwards.
  s.limit = std::max(time, s.now);
  s.in_run = true;
  if (s.options.realtime) reset_wall_anchor();
  // Hands the CPU to the running context, then blocks this host thread on the controller semaphore
  // until the simulated side stops the run.
  s.running->go.release();
  s.controller.acquire();
  return s.stop;
}

uint64_t Machine::now_ns() const { return state().now; }
// Milliseconds of virtual time, cut to 32 bits, so the tick wraps after 2^32 ms.
uint32_t Machine::tick() const { return static_cast<uint32_t>(state().now / kMs); }
bool Machine::halted() const { return state().finished && state().stop == StopReason::Halted; }
const std::string& Machine::stop_report() const { return state().report; }

void Machine::run_in_isr(std::function<void()> fn, uint64_t at, int irq) {
  auto& s = state();
  const int exception = Nvic::exception_of_irq(irq);
  auto shared = std::make_shared<std::function<void()>>(std::move(fn));
  // At the chosen time the callback injects fn into the IRQ's exception, so fn runs as that
  // handler even when the IRQ is disabled; kNever means now.
  schedule(at == kNever ? s.now : at, [exception, shared] { Machine::instance().nvic().inject(exception, *shared); });
}

void Machine::schedule(uint64_t at, std::function<void()> fn) {
  // A time in the past is clamped to now, so the callback fires at the next point where due events
  // are fired.
  state().timed.add(std::max(at, state().now), std::move(fn));
}

void Machine::add_device(DeviceModel* device) { state().devices.push_back(device); }

// Callable from any host thread; the flag is set under the lock so drain_inbox can skip the lock
// while the flag is clear.
void Machine::post_external(std::function<void()> fn) {
  auto& s = state();
  {
    std::lock_guard lock(s.inbox_mutex);
    s.inbox.push_back(std::move(fn));
    s.inbox_flag = true;
  }
  s.inbox_cv.notify_one();
}

void Machine::set_external_source(bool present) { state().external_source = present; }

uint64_t Machine::random() { return state().rng(); }

bool Machine::tracing() const { return state().options.trace; }

void Machine::trace(const std::string& line) {
  auto& s = state();
  if (s.options.trace) s.trace.push_back(std::to_string(s.now) + " " + line);
}

const std::vector<std::string>& Machine::trace_lines() const { return state().trace; }

void Machine::busy_wait_poll() {
  auto& s = state();
  detail::charge_cpu();
  take_deferred();
  detail::drain_inbox();
  const uint64_t next = detail::next_event_time();
  // Steps the clock by one quantum or to the next event, whichever is sooner: at now = 10 us with
  // next event at 10.4 us the target is 10.4 us; with no event it is 11 us.
  const uint64_t target = std::max(s.now, std::min(s.now + kBusyWaitQuantum, next));
  // Past the run's limit the clock stops at the limit and control returns without firing anything,
  // so the caller's loop polls again after the next run resumes it.
  if (s.in_run && target > s.limit) {
    s.now = s.limit;
    detail::pause_for_controller(StopReason::TimeLimit);
    return;
  }
  // A busy-wait inside a handler counts toward time_in_handlers().
  if (!s.active.empty()) s.handler_time += target - s.now;
  s.now = target;
  detail::fire_due_events();
}

void Machine::idle_wait() {
  auto& s = state();
  detail::charge_cpu();
  take_deferred();
  for (;;) {
    detail::drain_inbox();
    const uint64_t next = detail::next_event_time();
    const bool input_possible = s.options.realtime || s.external_source;
    // With no event scheduled and no way for input to arrive, nothing can ever wake a task, so the
    // run ends for good.
    if (next == kNever && !input_possible) {
      std::string report = "Deadlock: every task is blocked with no time-out and no event is pending";
      if (s.deadlock_reporter) report += "\n" + s.deadlock_reporter();
      finish(StopReason::Deadlock, report, kDeadlockExitStatus);
    }
    if (s.options.realtime) {
      // Real-time mode sleeps to the earlier of the next event and the limit, then takes any input
      // that woke it.
      realtime_sleep(std::min(next, s.limit));
      detail::drain_inbox();
    } else if (next > s.limit) {
      if (s.now < s.limit) s.now = s.limit;
      // When input may still come and none is queued, this goes on to the common limit check below
      // instead.
      if (!input_possible || s.inbox_flag) {
        detail::pause_for_controller(StopReason::TimeLimit);
        continue;
      }
    } else if (next == kNever) {
      // Virtual mode with an external source and nothing scheduled: block for input, then loop to
      // drain it.
      wait_for_input();
      continue;
    } else {
      s.now = std::max(s.now, next);
    }
    // At the limit with nothing due at this instant, the run stops; once resumed with a later
    // limit the loop starts over.
    if (s.now >= s.limit && detail::next_event_time() > s.now) {
      detail::pause_for_controller(StopReason::TimeLimit);
      continue;
    }
    // Returns after firing so the caller can check whether a task became ready.
    detail::fire_due_events();
    return;
  }
}

void Machine::halt(const std::string& reason) {
  finish(StopReason::Halted, reason, kHaltExitStatus);
}

void Machine::set_deadlock_reporter(std::function<std::string()> reporter) {
  state().deadlock_reporter = std::move(reporter);
}

std::string Machine::task_report() const {
  const auto& reporter = state().deadlock_reporter;
  return reporter ? reporter() : std::string();
}

void Machine::add_halt_hook(std::function<void()> hook) { state().halt_hooks.push_back(std::move(hook)); }

void Machine::set_log_sink(std::function<void(const uint8_t*, size_t)> sink) {
  state().log_sink = std::move(sink);
}

void Machine::log_port_write(const uint8_t* data, size_t size) {
  auto& s = state();
  if (s.log_sink) {
    s.log_sink(data, size);
  } else {
    std::fwrite(data, 1, size, stdout);
    std::fflush(stdout);
  }
}

namespace detail {

State& state() {
  // Kept on the heap and never freed, so host threads still parked after main returns never touch
  // a destroyed state.
  static State* s = new State();  // never destroyed: parked host threads may outlive main
  return *s;
}

uint64_t next_event_time() {
  uint64_t next = kNever;
  // The minimum over all devices, or kNever when none has an event.
  for (DeviceModel* d : state().devices) next = std::min(next, d->next_event());
  return next;
}

void fire_due_events() {
  auto& s = state();
  // Repeats passes because an event may make a device due again at the same instant, including an
  // earlier device in the list; a pass that fires nothing ends the loop.
  for (int pass = 0;; ++pass) {
    bool fired = false;
    for (size_t i = 0; i < s.devices.size(); ++i) {
      DeviceModel* d = s.devices[i];
      if (d->next_event() <= s.now) {
        if (s.options.trace) s.trace.push_back(std::to_string(s.now) + " event " + d->name());
        d->on_event(s.now);
        fired = true;
      }
    }
    if (!fired) return;
    if (pass > kMaxPassesPerInstant) fatal("a device model stays due without progress");
  }
}

void drain_inbox() {
  auto& s = state();
  // The flag lets the common empty case skip the mutex.
  if (!s.inbox_flag.load(std::memory_order_acquire)) return;
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(s.inbox_mutex);
    // Swaps the queue out under the lock, so the callbacks run unlocked and may post more work for
    // a later drain.
    work.swap(s.inbox);
    s.inbox_flag = false;
  }
  for (auto& fn : work) fn();
}

uint64_t TimedEvents::next_event() const {
  return events_.empty() ? kNever : events_.begin()->first;
}

void TimedEvents::on_event(uint64_t now) {
  // Each callback is moved out and erased before it runs, so a callback may add events; any added
  // at or before now run in this same loop, and equal times run in the order they were added.
  while (!events_.empty() && events_.begin()->first <= now) {
    auto fn = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    fn();
  }
}

void TimedEvents::add(uint64_t at, std::function<void()> fn) { events_.emplace(at, std::move(fn)); }

}  // namespace detail
}  // namespace sim
