// Boots the simulated device for the hardware layer's tests: the core runtime, the layer's early
// start-up (vector table, cycle counter, GPIO clocks, input pads) and the thread "Test", which
// runs the test's body. Everything logged from the start is captured (firmware_test.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "firmware_test.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"
#include "quor/quor.h"
#include "quor_hal/quor_hal.h"
#include "sim/machine.h"

namespace hal_test {

inline std::function<void()>& Body() {
  static std::function<void()> body;
  return body;
}

inline int32_t RunBody(void*) {
  Body()();
  return 0;
}

// `body` runs in the thread "Test" once the machine runs.
inline sim::Machine& Boot(std::function<void()> body) {
  Body() = std::move(body);
  sim::Machine& machine = sim::Machine::instance();
  machine.boot([] {
    quor_init();
    quor_log_set_level(QuorLogLevelDebug);
    talovar_test_log_capture_start();
    quor_hal_init_early();
    quor_thread_start(quor_thread_alloc_ex("Test", 4096, RunBody, nullptr));
    quor_run();
  });
  return machine;
}

// Runs `fn` on the simulated CPU at `at` (virtual ns): a hand on the board.
inline void At(uint64_t at, std::function<void()> fn) { sim::Machine::instance().schedule(at, std::move(fn)); }

// Runs the device for `span` and expects it not to have crashed.
inline void RunWithoutCrash(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted) << talovar_test_log_captured();
}

// Runs the device and expects it to crash with `message` in its report.
inline void RunExpectingCrash(const std::string& message) {
  const sim::StopReason reason = sim::Machine::instance().run_for(sim::kSec);
  const std::string log = talovar_test_log_captured();
  ASSERT_EQ(reason, sim::StopReason::Halted) << sim::to_string(reason) << "\n" << log;
  EXPECT_NE(log.find("[CRASH]"), std::string::npos) << log;
  EXPECT_NE(log.find(message), std::string::npos) << log;
}

}  // namespace hal_test
