// Boots the simulated device with the core runtime for the tests of threads, kernel objects and
// timers: a reaper thread (as the "Init" thread is on the device), a capture of everything
// logged from the moment the thread "Test" runs, and that thread, which runs the test's body.
#pragma once

#include <gtest/gtest.h>
#include <sim/machine.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"
#include "quor/quor.h"
#include "rtos/freertos.h"

namespace quor_test {

// Every byte the device logged, crash reports included.
inline std::string& LogText() {
  static std::string text;
  return text;
}

// True once the test body returned.
inline bool& BodyDone() {
  static bool done = false;
  return done;
}

inline std::function<void()>& Body() {
  static std::function<void()> body;
  return body;
}

inline void CaptureLog(const uint8_t* data, size_t size, void*) {
  LogText().append(reinterpret_cast<const char*>(data), size);
}

inline int32_t RunBody(void*) {
  quor_log_add_handler(QuorLogHandler{CaptureLog, nullptr});
  Body()();
  BodyDone() = true;
  return 0;
}

inline int32_t Reap(void*) {
  quor_thread_scrub();
  return 0;
}

struct BootOptions {
  QuorThreadPriority priority = QuorThreadPriorityNormal;
  // Application id of the thread "Test"; null keeps the default it gets before the scheduler.
  const char* appid = "test";
  // Runs in main, after the core runtime is initialised and before the scheduler starts.
  std::function<void()> before_scheduler;
};

// Boots the device; `body` runs in the thread "Test" once the machine runs.
inline sim::Machine& Boot(std::function<void()> body, BootOptions options = {}) {
  Body() = std::move(body);
  sim::Machine& machine = sim::Machine::create();
  machine.boot([options = std::move(options)] {
    quor_init();
    quor_thread_start(quor_thread_alloc_ex("Reaper", 2048, Reap, nullptr));
    QuorThread* test = quor_thread_alloc_ex("Test", 4096, RunBody, nullptr);
    if (options.appid) quor_thread_set_appid(test, options.appid);
    quor_thread_set_priority(test, options.priority);
    quor_thread_start(test);
    if (options.before_scheduler) options.before_scheduler();
    vTaskStartScheduler();
  });
  return machine;
}

// Runs `fn` in interrupt context at `at_ms` milliseconds of virtual time.
inline void IsrAt(sim::Machine& machine, uint64_t at_ms, std::function<void()> fn) {
  machine.run_in_isr(std::move(fn), at_ms * sim::kMs);
}

// Runs the device until everything is blocked for good (or `span` passed) and expects the body
// to have finished without a crash.
inline void RunToEnd(sim::Machine& machine, uint64_t span = 10 * sim::kSec) {
  const sim::StopReason reason = machine.run_for(span);
  EXPECT_NE(reason, sim::StopReason::Halted) << machine.stop_report() << "\n" << LogText();
  EXPECT_TRUE(BodyDone()) << sim::to_string(reason) << "\n" << machine.stop_report();
}

// Runs the device and expects it to crash with `message` in its report.
inline void RunExpectingCrash(sim::Machine& machine, const std::string& message) {
  const sim::StopReason reason = machine.run_for(10 * sim::kSec);
  ASSERT_EQ(reason, sim::StopReason::Halted) << sim::to_string(reason) << "\n" << LogText();
  EXPECT_NE(LogText().find("[CRASH]"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find(message), std::string::npos) << LogText();
}

// A misuse of the runtime that must stop the system: its name and the call that misuses.
struct MisuseCase {
  const char* name;
  void (*action)();
};

inline void PrintTo(const MisuseCase& misuse, std::ostream* out) { *out << misuse.name; }

// Boots the device, runs the misuse on the test thread and expects "quor_check failed".
inline void ExpectMisuseStopsTheSystem(void (*misuse)()) {
  static void (*action)() = nullptr;
  action = misuse;
  auto& machine = Boot([] { action(); });
  RunExpectingCrash(machine, "quor_check failed");
}

}  // namespace quor_test
