// Memory faults of firmware code: a bad access by a CPU context becomes the core's fault
// exception, so the firmware's own handler reports it and halts, as on the device.
//
// A SIGSEGV (MemManage) or SIGBUS (BusFault) raised by a context thread records the address in
// the fault status and runs the exception's handler on that thread, on its alternate signal
// stack (a host stack overflow faults too). The handler never returns: the firmware's crash path
// halts the machine. A fault on any other host thread keeps the default action. Sanitizer builds
// leave both signals to the sanitizer.
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "machine_state.h"
#include "sim/machine.h"
#include "sim/nvic.h"

namespace sim::detail {

namespace {

// The configurable fault status register and the two fault address registers.
struct FaultStatus {
  uint32_t cfsr = 0;
  uint32_t mmfar = 0;
  uint32_t bfar = 0;
};
FaultStatus fault_status;

#ifndef TALOVAR_SANITIZE

constexpr int kHardFault = 3;
constexpr int kMemManage = 4;
constexpr int kBusFault = 5;

// Configurable fault status bits.
constexpr uint32_t kDataAccessViolation = 1u << 1;  // DACCVIOL
constexpr uint32_t kMemManageStacking = 1u << 4;    // MSTKERR
constexpr uint32_t kMemManageAddressValid = 1u << 7;
constexpr uint32_t kPreciseDataBusError = 1u << 9;
constexpr uint32_t kBusFaultAddressValid = 1u << 15;

// A fault this far below a context's stack is its stack running over.
constexpr uintptr_t kStackGuardReach = 64 * 1024;

[[noreturn]] void halt_with(const char* what, uintptr_t address) {
  char text[128];
  std::snprintf(text, sizeof text, "%s at address 0x%llx", what, static_cast<unsigned long long>(address));
  Machine::instance().halt(text);
}

constexpr size_t kFaultStackBytes = 256 * 1024;

bool running_over_stack(const Context* c, uintptr_t address) {
  return c->stack_low != 0 && address < c->stack_low && address + kStackGuardReach >= c->stack_low;
}

void on_fault(int signal, siginfo_t* info, void* /*ucontext*/) {
  Context* c = current_context();
  if (c == nullptr) {
    // Not the simulated CPU: the host's default action (a core dump) on return.
    ::signal(signal, SIG_DFL);
    return;
  }
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  // The device's fault address registers hold 32 bits; a host address beyond them is unknown.
  const bool address_fits = address <= UINT32_MAX;
  int exception = kMemManage;
  if (signal == SIGBUS) {
    exception = kBusFault;
    fault_status.cfsr |= kPreciseDataBusError;
    if (address_fits) {
      fault_status.cfsr |= kBusFaultAddressValid;
      fault_status.bfar = static_cast<uint32_t>(address);
    }
  } else if (running_over_stack(c, address)) {
    fault_status.cfsr |= kMemManageStacking;
  } else {
    fault_status.cfsr |= kDataAccessViolation;
    if (address_fits) {
      fault_status.cfsr |= kMemManageAddressValid;
      fault_status.mmfar = static_cast<uint32_t>(address);
    }
  }

  auto& s = state();
  // A fault that is disabled, or that strikes its own handler, escalates to HardFault; a fault
  // in the HardFault handler locks the core up.
  auto active = [&](int e) { return std::find(s.active.begin(), s.active.end(), e) != s.active.end(); };
  if (!s.enabled[exception] || s.vectors[exception] == nullptr || active(exception)) exception = kHardFault;
  if (s.vectors[exception] == nullptr || active(kHardFault)) halt_with("core locked up: memory fault", address);

  s.active.push_back(exception);
  s.vectors[exception]();
  s.active.pop_back();
  halt_with("fault handler returned after a memory fault", address);
}

// The alternate signal stack of one context thread, released when the thread ends.
struct FaultStack {
  std::unique_ptr<char[]> memory{new char[kFaultStackBytes]};
  FaultStack() {
    stack_t ss{};
    ss.ss_sp = memory.get();
    ss.ss_size = kFaultStackBytes;
    sigaltstack(&ss, nullptr);
  }
  ~FaultStack() {
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
  }
};

#endif

}  // namespace

void prepare_fault_handling() {
#ifndef TALOVAR_SANITIZE
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action{};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
  });
  thread_local FaultStack stack;
  (void)stack;
#endif
}

}  // namespace sim::detail

extern "C" {

uint32_t sim_scb_cfsr(void) { return sim::detail::fault_status.cfsr; }
uint32_t sim_scb_mmfar(void) { return sim::detail::fault_status.mmfar; }
uint32_t sim_scb_bfar(void) { return sim::detail::fault_status.bfar; }

}  // extern "C"
