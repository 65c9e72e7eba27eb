// The simulated machine: one CPU, virtual time, device models and an interrupt controller.
//
// Every firmware thread runs on a host thread of its own, but exactly one of them holds the CPU
// at a time; the kernel hands the CPU over explicitly. Firmware code takes virtual time by the
// basic blocks it runs (cpu_cost.cpp), charged where interrupts could be taken; otherwise time
// passes when no task is ready (the idle task jumps to the next device event) or when code
// busy-waits (each poll advances the clock by a small quantum and runs the events that fall
// due). See docs/architecture.md.
//
// A host program (a test, the simulator's runner) is the machine's controller: it boots the
// firmware and lets the machine run for a span of virtual time; while it does, the controller's
// own thread waits. Between runs the CPU is parked and the controller may inspect state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/device.h"

namespace sim {

inline constexpr uint64_t kNs = 1;
inline constexpr uint64_t kUs = 1000;
inline constexpr uint64_t kMs = 1000 * kUs;
inline constexpr uint64_t kSec = 1000 * kMs;

// Exit status of a process whose device halted (crash report printed, CPU stopped).
inline constexpr int kHaltExitStatus = 3;
// Exit status of a process whose device deadlocked.
inline constexpr int kDeadlockExitStatus = 4;

struct MachineOptions {
  uint64_t seed = 1;
  // Real-time mode: virtual time follows the wall clock (times `realtime_ratio`), and external
  // input (sockets) can arrive at any moment.
  bool realtime = false;
  double realtime_ratio = 1.0;
  // Record an event trace (see Machine::trace()).
  bool trace = false;
  // Firmware code takes virtual time: each basic block the instrumented firmware runs costs
  // `millicycles_per_block` / 1000 cycles at 180 MHz. 0 takes the build's calibrated figure
  // (none in a build without the instrumentation, where code takes no time).
  bool cpu_cost = true;
  uint32_t millicycles_per_block = 0;
};

// The calibrated cycles per basic block of this build, in thousandths (0: not instrumented).
uint32_t build_millicycles_per_block();

enum class StopReason {
  TimeLimit,  // the requested span of virtual time has passed
  Halted,     // the CPU stopped for good (crash report, or a fault)
  Deadlock,   // every task blocked forever and nothing left that could wake one
};

const char* to_string(StopReason reason);

class Nvic;

class Machine {
 public:
  // Creates the process's machine. A second machine in one process is refused.
  static Machine& create(const MachineOptions& options = {});
  // The process's machine, created with default options on first use.
  static Machine& instance();
  static bool exists();

  // Starts the CPU at `reset_entry` (the firmware's main before the scheduler) on the next run.
  void boot(std::function<void()> reset_entry);

  // Lets the machine run until `span` of virtual time has passed, the device halts or deadlocks.
  StopReason run_for(uint64_t span);
  StopReason run_until(uint64_t time);

  uint64_t now_ns() const;
  uint32_t tick() const;  // current 1 kHz tick (virtual time in ms)
  bool halted() const;
  const std::string& stop_report() const;  // halt or deadlock report

  // Runs `fn` in interrupt context (IRQ `irq`, which need not be enabled) at virtual time `at`
  // (default: now, i.e. as soon as the CPU runs again). For tests and the simulator's controls.
  void run_in_isr(std::function<void()> fn, uint64_t at = kNever, int irq = 0);
  // Runs `fn` on the CPU's thread (not in interrupt context) at virtual time `at`: a device-side
  // action such as a byte arriving on a wire.
  void schedule(uint64_t at, std::function<void()> fn);

  // Device models, fired in registration order when due at the same time.
  void add_device(DeviceModel* device);

  // External input in real-time mode: may be called from any host thread; `fn` runs on the
  // CPU's thread at the current virtual time, as soon as possible.
  void post_external(std::function<void()> fn);
  // Declares that external input may still arrive, so a CPU with nothing to do waits for it
  // instead of reporting a deadlock.
  void set_external_source(bool present);

  // One seeded random source for every model.
  uint64_t random();

  // Trace: one line per notable event ("<time> <text>"), when enabled.
  bool tracing() const;
  void trace(const std::string& line);
  const std::vector<std::string>& trace_lines() const;

  Nvic& nvic();

  // CPU cost (see MachineOptions::cpu_cost).
  void set_cpu_cost(bool on);
  bool cpu_cost() const;
  uint32_t cpu_millicycles_per_block() const;
  uint64_t cpu_blocks() const;  // blocks charged so far

  // --- Used by the CPU port, the kernel and the hardware layer ------------------------------

  // Busy-wait hook: advances time by one quantum (never past the next event) and runs what fell
  // due. Called on every pass of a polling loop.
  void busy_wait_poll();
  // The idle task's wait: jumps (or, in real-time mode, sleeps) to the next event and runs it.
  void idle_wait();
  // Stops the CPU for good. Inside run_for the controller gets Halted; outside (code called
  // directly from a test's thread) the process exits with kHaltExitStatus.
  [[noreturn]] void halt(const std::string& reason);
  // Called when nothing can ever run again; `report` names every task and what it waits on.
  void set_deadlock_reporter(std::function<std::string()> reporter);

  // Every task and what it waits on, as in the deadlock report; for diagnostics between runs.
  std::string task_report() const;

  // Called once when the CPU stops for good (a halt), on the halting thread, in the order
  // added: devices that keep working without the CPU (a UART still emptying its FIFO) finish
  // their work here.
  void add_halt_hook(std::function<void()> hook);

  // Where the log port's bytes go (stdout by default; a test may capture them).
  void set_log_sink(std::function<void(const uint8_t*, size_t)> sink);
  void log_port_write(const uint8_t* data, size_t size);

 private:
  Machine() = default;
};

}  // namespace sim
