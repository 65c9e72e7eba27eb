// Internal state shared by the machine's implementation files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "sim/machine.h"
#include "sim/nvic.h"

namespace sim::detail {

// One execution context of the CPU: the reset context (main before the scheduler) or a task.
// Each has a host thread that runs only while it holds the CPU.
struct Context {
  std::binary_semaphore go{0};
  std::string name;
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
  std::jmp_buf exit_jmp;
  std::atomic<bool> discarded{false};
  bool charging = false;  // inside charge_cpu(): handlers it runs leave their blocks for later
  uintptr_t stack_low = 0;   // lowest painted address
  uintptr_t stack_high = 0;  // end of the painted area
};

// Scheduled callbacks: run_in_isr() and schedule() land here.
class TimedEvents final : public DeviceModel {
 public:
  const char* name() const override { return "events"; }
  uint64_t next_event() const override;
  void on_event(uint64_t now) override;
  void add(uint64_t at, std::function<void()> fn);

 private:
  std::multimap<uint64_t, std::function<void()>> events_;
};

struct State {
  MachineOptions options;
  bool created = false;
  uint64_t now = 0;
  std::vector<DeviceModel*> devices;
  TimedEvents timed;
  std::mt19937_64 rng;

  // CPU
  Context* running = nullptr;
  bool booted = false;
  std::function<void()> reset_entry;
  uint32_t primask = 0;
  uint32_t basepri = 0;
  std::vector<int> active;
  bool pendsv = false;
  Nvic::Handler vectors[Nvic::kExceptionCount] = {};
  uint8_t priority[Nvic::kExceptionCount] = {};
  bool enabled[Nvic::kExceptionCount] = {};
  bool pending[Nvic::kExceptionCount] = {};
  int pending_count = 0;  // exceptions pending, so the common case "nothing to take" is cheap
  std::deque<std::function<void()>> injected[Nvic::kExceptionCount];
  uint64_t handler_time = 0;

  // CPU cost (cpu_cost.cpp)
  bool cpu_cost_on = false;
  uint32_t millicycles_per_block = 0;
  uint64_t cpu_cost_remainder = 0;
  uint64_t cpu_blocks_charged = 0;
  uint64_t isr_blocks = 0;
  bool defer_interrupts = false;  // a switch is charging: raised interrupts wait for its end  // of the blocks not yet charged, those counted inside handlers

  // Controller
  std::binary_semaphore controller{0};
  bool in_run = false;
  uint64_t limit = 0;
  StopReason stop = StopReason::TimeLimit;
  bool finished = false;  // halted or deadlocked, for good
  std::string report;
  std::function<std::string()> deadlock_reporter;
  std::vector<std::function<void()>> halt_hooks;

  // External input and real time
  std::mutex inbox_mutex;
  std::condition_variable inbox_cv;
  std::vector<std::function<void()>> inbox;
  std::atomic<bool> inbox_flag{false};
  std::atomic<bool> external_source{false};
  std::chrono::steady_clock::time_point wall_anchor;
  uint64_t virtual_anchor = 0;

  // Output
  std::vector<std::string> trace;
  std::function<void(const uint8_t*, size_t)> log_sink;
};

State& state();
// The context of the calling host thread, or null for a host thread outside the CPU.
Context* current_context();

// CPU baton.
void hand_over(Context* to);
[[noreturn]] void exit_to(Context* to);
void pause_for_controller(StopReason reason);
Context* create_context(const std::string& name, void (*entry)(void*), void* arg);
void discard_context(Context* parked);
uint32_t stack_unused_bytes(const Context* context);

// Time.
uint64_t next_event_time();
void fire_due_events();
void drain_inbox();

// Installed by the kernel's port: the context switch taken when PendSV runs.
extern void (*pendsv_handler)();

// CPU cost: turns the calling context's counted blocks into virtual time, taking the interrupts
// that fall due meanwhile. A no-op outside a CPU context or with the cost off.
void charge_cpu(bool defer_interrupts = false);
uint64_t cpu_blocks_now();
void charge_isr_blocks(uint64_t blocks);

// Called by each context's host thread as it starts: memory faults of the code it runs become
// the CPU's fault exceptions (faults.cpp).
void prepare_fault_handling();

}  // namespace sim::detail
