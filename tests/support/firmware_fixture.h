// The one way tests boot firmware on the simulated machine: pick how much of the system comes
// up, give the test's body, run in virtual time, and look at the outcome.
//
//   auto& machine = talovar_test::Boot<talovar_test::BootStage::CoreRuntime>([] { ... });
//   talovar_test::RunToEnd();                           // the body finished, nothing crashed
//   talovar_test::RunExpectingCrash("quor_check failed");
//
// Stages, each including the ones above it:
//   Kernel         the kernel alone: no firmware code runs. `body` runs in the reset context
//                  before the scheduler starts and creates the test's tasks (SpawnTask).
//   CoreRuntime    quor_init, everything logged captured from then on, the thread that runs
//                  `body`, then the scheduler (quor_run).
//   HardwareLayer  also log level Debug and the hardware layer's early start-up
//                  (quor_hal_init_early: vector table, cycle counter, clocks, input pads) before
//                  the thread, as main does.
//   Firmware       the firmware's own `main`, unchanged: "Init", the services and hooks. The log
//                  port's output is captured (what a user sees), and `body`, when given, runs in
//                  one more thread that main starts through its test hook, beside "Init".
//
// Stages are a template argument so that a test binary links only the stage it boots (kernel
// tests have no firmware image). One machine per process: every test runs in a process of its
// own (tests/support/test_main.cc).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "quor/core/quor_thread.h"
#include "rtos/freertos.h"
#include "sim/machine.h"

namespace talovar_test {

enum class BootStage { Kernel, CoreRuntime, HardwareLayer, Firmware };

struct BootOptions {
  // The machine's options, used when the test has not created the machine itself.
  sim::MachineOptions machine = {};
  // The thread that runs `body` (4096-byte stack); not at the kernel stage.
  const char* thread_name = "Test";
  QuorThreadPriority priority = QuorThreadPriorityNormal;
  const char* appid = nullptr;  // null keeps the default application id
  // Run in the reset context before the scheduler starts: `setup` before the body's thread is
  // created, `before_scheduler` after. Not at the firmware stage, whose main is the device's.
  std::function<void()> setup = nullptr;
  std::function<void()> before_scheduler = nullptr;
};

// Boots the process's machine at `stage` (see above). Nothing runs until a Run... call.
template <BootStage stage>
sim::Machine& Boot(std::function<void()> body, BootOptions options = {});

template <>
sim::Machine& Boot<BootStage::Kernel>(std::function<void()> body, BootOptions options);
template <>
sim::Machine& Boot<BootStage::CoreRuntime>(std::function<void()> body, BootOptions options);
template <>
sim::Machine& Boot<BootStage::HardwareLayer>(std::function<void()> body, BootOptions options);
template <>
sim::Machine& Boot<BootStage::Firmware>(std::function<void()> body, BootOptions options);

// At the kernel stage: a task at `priority` running `body`, deleting itself when it returns.
// Its memory is kept for the life of the process.
TaskHandle_t SpawnTask(const char* name, UBaseType_t priority, std::function<void()> body);

// True once the body returned.
bool BodyDone();

// Everything captured so far (log lines and crash reports; see the stages). Between runs.
std::string Log();

// Runs the machine until nothing can run any more (or `span` passed) and expects the body to
// have finished and nothing to have crashed.
void RunToEnd(uint64_t span = 10 * sim::kSec);
// Runs the machine for `span` (a body that never ends, a device that keeps running) and expects
// nothing to have crashed.
void RunWithoutCrash(uint64_t span);
// Runs the machine and expects it to halt with a crash report carrying `message`.
void RunExpectingCrash(const std::string& message, uint64_t span = 10 * sim::kSec);

namespace detail {
// Shared by the stages: the body and its completion.
void SetBody(std::function<void()> body);
void RunBody();
sim::Machine& MachineFor(const BootOptions& options);
}  // namespace detail

}  // namespace talovar_test
